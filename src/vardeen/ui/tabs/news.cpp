/*
 * Fetches the backend's news document on a worker and shows it as a column of cards under a fixed
 * heading. NewsTab builds the heading and a scrolling list whose only row is a loading message,
 * connects the fetcher's finished signal to populate_news and starts the fetch. NewsFetcher::run
 * parses the body with parse_news, which turns each JSON entry into a NewsItem through text_of.
 * populate_news then clears the list and adds one card per item, or a single empty-state message.
 * news_card_texts fills the defaults before news_card lays out the three labels.
 */
#include "vardeen/ui/tabs/news.hpp"

#include <exception>
#include <stdexcept>
#include <utility>

#include <QFrame>
#include <QLabel>
#include <QLayoutItem>
#include <QScrollArea>
#include <QVBoxLayout>

#include "support/json.hpp"
#include "vardeen/ui/tabs/fetch.hpp"
#include "vardeen/ui/tabs/fitting_labels.hpp"
#include "vardeen/ui/tabs/fonts.hpp"
#include "vardeen/ui/tabs/list_look.hpp"

namespace vardeen::ui {
namespace {

// The text form of one key of an item. It is nullopt when the key is absent and a string's own
// characters when it is a string. Null gives an empty text. Any other value (number, bool, array,
// object) becomes its JSON dump, so 7 becomes "7".
std::optional<QString> text_of(const support::Json& item, const char* key) {
    const auto found = item.find(key);
    if (found == item.end()) {
        return std::nullopt;
    }
    if (found->is_string()) {
        return QString::fromStdString(found->get<std::string>());
    }
    if (found->is_null()) {
        // Null counts as present. The defaults in news_card_texts apply only to nullopt, so a null
        // tag shows "[]" rather than the default tag.
        return QString();
    }
    return QString::fromStdString(found->dump());
}

// The texts come from the network: shown as their characters, never as markup (which could
// load pictures and local files), and never wider than the card.
template <typename Label>
Label* card_label(Label* label, const QFont& font, const char* colour) {
    label->setFont(font);
    // The label's own tooltip (the header's, when it is shortened) keeps the window's look.
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; border: none; }").arg(QLatin1String(colour)) +
        tooltip_style());
    // Returns the label it was given, so the call nests inside addWidget.
    return label;
}

// A rounded translucent card holding the header, title and body in that order.
QFrame* news_card(const NewsCardTexts& texts) {
    auto* card = new QFrame;
    // QLabel derives from QFrame, so this QFrame rule reaches the labels too; each card_label rule
    // sets border: none so the labels do not draw the card's outline.
    card->setStyleSheet(QStringLiteral(
        "QFrame { background-color: rgba(14,10,0,0.88); border: 1px solid rgba(245,200,66,0.14); "
        "border-radius: 14px; }"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(8);
    // The header stays one line, shortened with "…" where it does not fit; title and body wrap,
    // a word wider than the card (a long link) breaking inside.
    layout->addWidget(card_label(new ElidedLabel(texts.header, 6, Qt::ElideRight),
                                 font_of("Courier New", 10, true), "#c8960a"));
    layout->addWidget(
        card_label(new WrapLabel(texts.title), font_of("Segoe UI", 16, true), "#fdf2cc"));
    layout->addWidget(card_label(new WrapLabel(texts.body), font_of("Segoe UI", 12), "#9e854a"));
    return card;
}

// A plain muted line at the font's default size, used both for the loading state and for the empty
// state.
QLabel* message_label(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(QFont(QStringLiteral("Segoe UI")));
    label->setStyleSheet(QStringLiteral("color: #9e854a;"));
    return label;
}

}  // namespace

// Absent tag and emoji get defaults; absent date and title give empty text. Example: tag absent,
// date "x", emoji absent, title "Patch" gives "[Новина]  x" and "📰 Patch". body wins over text
// whenever the body key is present, even when its value is null or empty.
NewsCardTexts news_card_texts(const NewsItem& item) {
    return NewsCardTexts{QStringLiteral("[") + item.tag.value_or(QStringLiteral("Новина")) +
                             QStringLiteral("]  ") + item.date.value_or(QString()),
                         item.emoji.value_or(QStringLiteral("📰")) + QStringLiteral(" ") +
                             item.title.value_or(QString()),
                         item.body ? *item.body : item.text.value_or(QString())};
}

NewsList parse_news(const std::string& body) {
    const support::Json document = support::parse_json(body);
    if (!document.is_object()) {
        throw std::runtime_error("the news document is no object");
    }
    NewsList news;
    // A document without a "news" key is an empty list, not an error.
    const auto found = document.find("news");
    if (found == document.end()) {
        return news;
    }
    if (!found->is_array()) {
        throw std::runtime_error("the news are no list");
    }
    ListCap cap("News", kMaxNewsItems);
    for (const auto& entry : *found) {
        // The object check runs first, so entries that are skipped do not use up the cap; only
        // admitted objects count toward kMaxNewsItems.
        if (entry.is_object() && cap.admit()) {
            news.push_back(NewsItem{text_of(entry, "tag"), text_of(entry, "date"),
                                    text_of(entry, "emoji"), text_of(entry, "title"),
                                    text_of(entry, "body"), text_of(entry, "text")});
        }
    }
    // Logs how many entries the cap turned away, if any.
    cap.report();
    return news;
}

NewsFetcher::NewsFetcher(std::string url, FetchOptions options)
    : FetchWorker(std::move(url), std::move(options)) {}

NewsFetcher::~NewsFetcher() {
    stop_and_wait();
}

// fetch_parsed performs the request and hands the body to parse_news; the header's contract gives
// an empty list after any failure.
void NewsFetcher::run() {
    const NewsList news = fetch_parsed([](const std::string& body) { return parse_news(body); });
    report([&] { Q_EMIT finished(news); });
}

NewsTab::NewsTab(const TabEnvironment& environment, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(20);

    auto* heading = new QLabel(QStringLiteral("📰  ОСТАННІ НОВИНИ"));
    heading->setFont(font_of("Courier New", 12, true));
    heading->setStyleSheet(QStringLiteral("color: #ffe566;"));
    layout->addWidget(heading);

    // Fills scroll_area_ and content_widget_ through its reference parameters and returns the rows
    // layout.
    content_layout_ = make_scrolling_list(scroll_area_, content_widget_, 14);
    loading_lbl_ = message_label(QStringLiteral("Завантаження новин..."));
    // The loading message is the list's first row until populate_news clears it.
    content_layout_->addWidget(loading_lbl_);
    layout->addWidget(scroll_area_);

    fetcher_ = std::make_unique<NewsFetcher>(
        environment.api_base + "/news.json",
        FetchOptions{environment.session, environment.document_timeout});
    // Connected before start(), so a result that arrives quickly is not emitted to nobody.
    connect(fetcher_.get(), &NewsFetcher::finished, this, &NewsTab::populate_news);
    fetcher_->start();
}

NewsTab::~NewsTab() {
    // The fetch is stopped in the tab's own destructor body, before its child widgets are deleted.
    // NewsFetcher's destructor calls stop_and_wait again when fetcher_ is destroyed.
    fetcher_->stop_and_wait();
}

void NewsTab::populate_news(const NewsList& news_list) {
    // clear_rows only schedules deletion, so the old rows stay in the layout until the event loop
    // deletes them. The new rows are appended after them. A second call also clears the first
    // call's cards.
    clear_rows(content_layout_);
    // The loading label is now scheduled for deletion; from here on the loading_lbl() accessor
    // returns null.
    loading_lbl_ = nullptr;
    if (news_list.empty()) {
        content_layout_->addWidget(message_label(QStringLiteral("Новин поки немає.")));
        return;
    }
    for (const NewsItem& item : news_list) {
        content_layout_->addWidget(news_card(news_card_texts(item)));
    }
}

}  // namespace vardeen::ui
