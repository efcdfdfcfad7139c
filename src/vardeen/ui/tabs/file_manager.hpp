#pragma once
// The file-browser page, built once for mods and once for shader packs: the backend's catalogue
// of one kind as item cards with pictures, downloads into the target folder and deletion.

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "vardeen/ui/tabs/catalogue.hpp"
#include "vardeen/ui/tabs/tab_environment.hpp"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vardeen {
class FileDownloader;
}

namespace vardeen::ui {

// The widgets and values of one item card; the pointers turn null once the card is gone.
struct ItemCard {
    QPointer<QFrame> card;
    QPointer<QLabel> icon_lbl;
    QPointer<QPushButton> dl_btn;
    QPointer<QPushButton> del_btn;
    QPointer<QProgressBar> pbar;  // while its file downloads
    // Since the delete button appeared for a file that has just arrived.
    QElapsedTimer delete_shown;
    // Since the download button appeared again for a file that has just been deleted.
    QElapsedTimer download_shown;
    QString url;
    std::filesystem::path local_path;
};

class FileManagerTab : public QWidget {
    Q_OBJECT

  public:
    // Never more picture fetches than this run at once; the others wait their turn.
    static constexpr std::size_t kIconFetchesAtOnce = 6;
    // Building the cards of a list and deleting those of the one before take about this long at
    // most per turn of the event loop; the rest waits for the next turn, so the window answers.
    static constexpr std::chrono::milliseconds kListWorkPerTurn{8};

    // Starts the first catalogue fetch at once.
    FileManagerTab(QString title, std::filesystem::path save_dir, QString base_url, QString mode,
                   const TabEnvironment& environment, QWidget* parent = nullptr);
    // Stops every worker and download and waits for them.
    ~FileManagerTab() override;

    void refresh_list();
    void populate_list(const CatalogueList& items);
    void open_folder();

    static QPushButton* _ghost_btn(const QString& text);
    static QString ghost_style();
    static QString present_style();
    static QString delete_style();
    static QString card_style();
    // The rules, set once on the list's content, that give every card, its labels and its
    // buttons the looks above: the card's frames by the object name "card", the name and size
    // labels by "card_name" and "card_size", the delete button by "card_delete", the download
    // button by its property "look" ("ghost" or "present").
    static QString card_list_style();

    const QString& title_text() const { return title_text_; }
    const std::filesystem::path& save_dir() const { return save_dir_; }
    const QString& mode() const { return mode_; }
    QPushButton* refresh_btn() const { return refresh_btn_; }
    QPushButton* folder_btn() const { return folder_btn_; }
    QScrollArea* scroll_area() const { return scroll_area_; }
    QVBoxLayout* content_layout() const { return content_layout_; }
    // The cards of the current list, in order.
    const std::vector<std::shared_ptr<ItemCard>>& cards() const { return cards_; }
    IndexFetcher* fetcher() const { return fetcher_; }
    // True while cards of the delivered list wait to be built or rows of an old list to be
    // deleted.
    bool list_busy() const { return !to_build_.empty() || !to_delete_.empty(); }
    // Workers held until their threads have ended.
    std::size_t held_index_fetchers() const { return index_fetchers_.size(); }
    std::size_t running_icon_fetchers() const { return icon_fetchers_.size(); }
    std::size_t running_downloads() const { return downloads_.size(); }

  private:
    struct Download {
        std::unique_ptr<FileDownloader> downloader;
        std::optional<int> percent;
    };

    void clear_list();
    void new_page();
    void do_list_work();
    void add_message(const QString& text);
    void _add_item_card(const CatalogueEntry& item);
    void set_icon(const QImage& image, QLabel* lbl);
    void queue_icon(QLabel* lbl, const QString& icon_url);
    void start_icon_fetches();
    void on_picture(quint64 card, const QImage& image);
    void _start_download(const std::shared_ptr<ItemCard>& card);
    void _delete_file(const std::shared_ptr<ItemCard>& card);
    void on_prog(const std::filesystem::path& local_path, int p);
    void on_fin(const std::filesystem::path& local_path, bool ok);
    void show_offered(ItemCard& card);
    void show_downloading(ItemCard& card, std::optional<int> percent);
    void show_present(ItemCard& card);
    void show_failed(ItemCard& card);
    void connect_download_button(const std::shared_ptr<ItemCard>& card);
    FetchOptions document_fetch() const;

    const QString title_text_;
    const std::filesystem::path save_dir_;
    const QString base_url_;
    const QString mode_;
    const TabEnvironment environment_;
    QPushButton* refresh_btn_ = nullptr;
    QPushButton* folder_btn_ = nullptr;
    QScrollArea* scroll_area_ = nullptr;
    QWidget* content_widget_ = nullptr;      // holds the current list's page, carries the looks
    QWidget* page_ = nullptr;                // the current list, replaced whenever it is cleared
    QVBoxLayout* content_layout_ = nullptr;  // the rows of page_
    std::vector<std::shared_ptr<ItemCard>> cards_;
    // Entries of the delivered list whose cards are still to be built, in order.
    std::deque<CatalogueEntry> to_build_;
    // The rows of cleared lists, hidden, then their pages: deleted a few per turn, first first.
    std::deque<QPointer<QWidget>> to_delete_;
    QTimer list_work_;

    IndexFetcher* fetcher_ = nullptr;  // the catalogue worker started last
    std::vector<std::unique_ptr<IndexFetcher>> index_fetchers_;
    // The current list's pictures still to fetch, and the picture boxes that wait for them.
    std::shared_ptr<PictureQueue> pictures_ = std::make_shared<PictureQueue>();
    std::unordered_map<quint64, QPointer<QLabel>> waiting_icons_;
    std::vector<PictureRequest> turn_pictures_;  // of the cards built in this turn
    quint64 last_picture_ = 0;
    std::vector<std::unique_ptr<IconFetcher>> icon_fetchers_;
    // One running download per target path.
    std::map<std::filesystem::path, Download> downloads_;
};

}  // namespace vardeen::ui
