#pragma once
// The news page: the backend's "/news.json" as one card per item under a fixed heading.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMetaType>
#include <QString>
#include <QWidget>

#include "vardeen/ui/tabs/fetch_worker.hpp"
#include "vardeen/ui/tabs/tab_environment.hpp"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vardeen::ui {

// One item of the news document; a key counts as present whatever its value. Values are kept in
// their text form (a number as its digits).
struct NewsItem {
    std::optional<QString> tag;
    std::optional<QString> date;
    std::optional<QString> emoji;
    std::optional<QString> title;
    std::optional<QString> body;
    std::optional<QString> text;
};
using NewsList = std::vector<NewsItem>;

// The three lines of an item's card, the defaults applied.
struct NewsCardTexts {
    QString header;
    QString title;
    QString body;
};
NewsCardTexts news_card_texts(const NewsItem& item);

// The most news cards the page shows: every card lays out its wrapped texts on the window
// thread, and a server's news run to a few dozen items.
inline constexpr std::size_t kMaxNewsItems = 200;

// The `news` array of a document (empty when the key is absent), its first kMaxNewsItems items
// (the rest are logged as dropped). Throws on a body that is no JSON object or whose `news` is no
// array; entries that are no object are skipped.
NewsList parse_news(const std::string& body);

class NewsFetcher : public FetchWorker {
    Q_OBJECT

  public:
    // `url`: the backend's "/news.json".
    NewsFetcher(std::string url, FetchOptions options);
    ~NewsFetcher() override;

  Q_SIGNALS:
    // The worker's one result, emitted once: the items, empty after any failure.
    void finished(const vardeen::ui::NewsList& news_list);

  protected:
    void run() override;
};

class NewsTab : public QWidget {
    Q_OBJECT

  public:
    // Starts the news fetch at once.
    explicit NewsTab(const TabEnvironment& environment, QWidget* parent = nullptr);
    // Stops the fetch and waits for it.
    ~NewsTab() override;

    void populate_news(const NewsList& news_list);

    QScrollArea* scroll_area() const { return scroll_area_; }
    QVBoxLayout* content_layout() const { return content_layout_; }
    QLabel* loading_lbl() const { return loading_lbl_; }
    NewsFetcher* fetcher() const { return fetcher_.get(); }

  private:
    QScrollArea* scroll_area_ = nullptr;
    QWidget* content_widget_ = nullptr;
    QVBoxLayout* content_layout_ = nullptr;
    QLabel* loading_lbl_ = nullptr;
    std::unique_ptr<NewsFetcher> fetcher_;
};

}  // namespace vardeen::ui

Q_DECLARE_METATYPE(vardeen::ui::NewsList)
