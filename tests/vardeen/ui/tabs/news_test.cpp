// The news page against a loopback backend: the card texts with their defaults, the document in
// order, and every failure ending in the empty line.

#include <string>
#include <vector>

#include <QFrame>
#include <QLabel>
#include <QLayoutItem>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "fakes/http_server.hpp"
#include "tab_test_support.hpp"
#include "vardeen/launcher_core.hpp"
#include "vardeen/ui/main_window.hpp"
#include "vardeen/ui/sidebar.hpp"
#include "vardeen/ui/tabs/factory.hpp"
#include "vardeen/ui/tabs/fetch.hpp"
#include "vardeen/ui/tabs/news.hpp"

namespace {

using vardeen::ui::NewsItem;
using vardeen::ui::NewsTab;

// Waits for the tab's fetcher to finish, then settles twice so that what the finish leaves queued
// for the window thread is handled before the caller reads the layout; a failed ASSERT here
// returns from this helper only.
void wait_for_result(NewsTab& tab) {
    ASSERT_TRUE(tab_tests::wait_until([&] { return tab.fetcher()->isFinished(); }));
    tab_tests::settle();
    tab_tests::settle();
}

// Gathers the text of every QLabel under the card, in the order findChildren gives them, which the
// tests below read as header, title, body.
std::vector<QString> card_texts(QWidget* card) {
    std::vector<QString> texts;
    for (auto* label : card->findChildren<QLabel*>()) {
        texts.push_back(label->text());
    }
    return texts;
}

// Each row is one item wrapped as {"news": [item]} and must parse to exactly one item. Traced: no
// tag gives the header "[Новина]  " (tag, two spaces, then the date, empty here); no emoji gives
// "📰 " before the title, but an empty emoji stays empty, so "T" shows as " T"; body wins over
// text, and even an empty body hides text; numbers such as 7, 2025 and 1.5 show as their text.
TEST(NewsCardTexts, DefaultsTable) {
    // A null QString, the body expected when nothing is to be shown.
    const QString none;
    const struct {
        const char* item;
        QString header, title, body;
    } rows[] = {
        {R"({"title": "Hi"})", "[Новина]  ", "📰 Hi", none},
        {R"({"tag": "Оновлення", "date": "01.02.2025", "emoji": "🔥", "title": "T", "body": "B"})",
         "[Оновлення]  01.02.2025", "🔥 T", "B"},
        {R"({"body": "B", "text": "X"})", "[Новина]  ", "📰 ", "B"},
        {R"({"text": "X"})", "[Новина]  ", "📰 ", "X"},
        {R"({"body": "", "text": "X"})", "[Новина]  ", "📰 ", none},
        {R"({"emoji": "", "title": "T"})", "[Новина]  ", " T", none},
        {R"({"tag": 7, "date": 2025, "title": 1.5})", "[7]  2025", "📰 1.5", none},
        {R"({})", "[Новина]  ", "📰 ", none},
    };
    for (const auto& row : rows) {
        const auto items = vardeen::ui::parse_news(std::string(R"({"news": [)") + row.item + "]}");
        ASSERT_EQ(items.size(), 1U) << row.item;
        const auto texts = vardeen::ui::news_card_texts(items.front());
        EXPECT_EQ(texts.header, row.header) << row.item;
        EXPECT_EQ(texts.title, row.title) << row.item;
        EXPECT_EQ(texts.body, row.body) << row.item;
    }
}

// The "other" key is ignored and the cards keep the array's order, the 2020 item first though the
// 2030 one is newer; the second card takes its body from "text", having no "body".
TEST(NewsTab, ShowsTheItemsInDocumentOrder) {
    fakes::HttpServer server;
    server.get("/vardeen/news.json", [](const auto&, auto& res) {
        res.set_content(R"({"other": 1, "news": [
            {"tag": "A", "date": "2020", "title": "Old", "body": "first"},
            {"tag": "B", "date": "2030", "title": "New", "text": "second"}]})",
                        "application/json");
    });
    tab_tests::Sandbox box;
    box.environment.api_base = server.url("/vardeen");
    NewsTab tab(box.environment);
    // The loading line is there as soon as the tab is built, before the fetch can have finished.
    ASSERT_NE(tab.loading_lbl(), nullptr);
    EXPECT_EQ(tab.loading_lbl()->text(), "Завантаження новин...");
    wait_for_result(tab);

    const auto cards = tab_tests::row_widgets(tab.content_layout());
    ASSERT_EQ(cards.size(), 2U);
    EXPECT_EQ(card_texts(cards[0]), (std::vector<QString>{"[A]  2020", "📰 Old", "first"}));
    EXPECT_EQ(card_texts(cards[1]), (std::vector<QString>{"[B]  2030", "📰 New", "second"}));
    // Cards must be QFrames; the style sheet is checked for a card's rounded border.
    EXPECT_NE(qobject_cast<QFrame*>(cards[0])->styleSheet().indexOf("border-radius: 14px"), -1);
    const auto request = server.last_request();
    EXPECT_EQ(request.header("User-Agent"), vardeen::ui::kBrowserUserAgent);
}

// Whether the list is empty, the key missing or of the wrong type, the status a failure, the body
// not JSON or the server unreachable, the tab ends with one plain label and no card.
TEST(NewsTab, EveryFailureShowsTheEmptyLine) {
    const struct {
        const char* name;
        int status;  // 0: nothing listens
        const char* body;
    } cases[] = {
        {"empty list", 200, R"({"news": []})"},
        {"no news key", 200, R"({"items": [1]})"},
        {"server error", 500, R"({"news": [{"title": "x"}]})"},
        {"not found", 404, ""},
        {"no JSON", 200, "<html>"},
        {"array", 200, R"([{"title": "x"}])"},
        {"news not a list", 200, R"({"news": "x"})"},
        {"unreachable", 0, ""},
    };
    for (const auto& row : cases) {
        fakes::HttpServer server;
        server.get("/vardeen/news.json", [&](const auto&, auto& res) {
            res.status = row.status;
            res.set_content(row.body, "application/json");
        });
        tab_tests::Sandbox box;
        // The unreachable case points the tab at port 1 on the loopback address, where nothing
        // listens; the fake server is still made but never asked.
        box.environment.api_base =
            row.status == 0 ? std::string("http://127.0.0.1:1/vardeen") : server.url("/vardeen");
        NewsTab tab(box.environment);
        wait_for_result(tab);
        const auto shown = tab_tests::row_widgets(tab.content_layout());
        ASSERT_EQ(shown.size(), 1U) << row.name;
        auto* label = qobject_cast<QLabel*>(shown.front());
        ASSERT_NE(label, nullptr) << row.name;
        EXPECT_EQ(label->text(), "Новин поки немає.") << row.name;
        EXPECT_EQ(label->styleSheet(), "color: #9e854a;") << row.name;
    }
}

// One word wider than the page (a link in a body, a title, a tag) in the real window, at its
// smallest and its first size: every card keeps to the list's width, and every line of it is
// in the card, whole.
TEST(NewsTab, OneLongWordKeepsEveryCardWithinThePage) {
    const std::string link =
        "https://vardeen.example/forum/topics/winter-tournament-2026-registration-rules-and-"
        "prizes?from=news";
    // A hundred letters with no break point, used as tag and title of the third card.
    const std::string word(100, 'W');
    fakes::HttpServer server;
    server.get("/vardeen/news.json", [&](const auto&, auto& res) {
        // Inside the raw string \n stays a JSON escape, so the body arrives with a real line
        // break.
        res.set_content(R"({"news": [
            {"tag": "Оновлення", "date": "17.12.2026", "title": "Сервер оновлено",
             "body": "Коротко."},
            {"tag": "Подія", "date": "16.12.2026", "title": "Зимовий турнір",
             "body": "Правила та призи: )" +
                            link + R"(\nРеєстрація до кінця тижня."},
            {"tag": ")" + word +
                            R"(", "title": ")" + word + R"("}]})",
                        "application/json");
    });
    tab_tests::Sandbox box;
    box.environment.api_base = server.url("/vardeen");
    box.serve_window(server.url());
    const auto pages = vardeen::ui::launcher_tab_factory(box.environment);
    const auto window = tab_tests::revealed_window(*pages, box.config);
    ASSERT_NE(window, nullptr);
    auto* tab = window->findChild<NewsTab*>("news");
    ASSERT_NE(tab, nullptr);
    wait_for_result(*tab);
    window->sidebar()->set_active("news");
    const auto cards = tab_tests::row_widgets(tab->content_layout());
    ASSERT_EQ(cards.size(), 3U);
    // The body is the card's third label and keeps both the whole link and the line break.
    EXPECT_EQ(card_texts(cards[1])[2],
              QString::fromStdString("Правила та призи: " + link + "\nРеєстрація до кінця тижня."));

    for (const QSize size : {window->minimumSize(), window->size()}) {
        window->resize(size);
        tab_tests::settle();
        QWidget* viewport = tab->scroll_area()->viewport();
        // Only the viewport's width bounds this rectangle; its height is unlimited, so a card
        // fails only by running out sideways.
        const QRect visible(QPoint(0, 0), QSize(viewport->width(), QWIDGETSIZE_MAX));
        for (QWidget* card : cards) {
            const QRect in_view(card->mapTo(viewport, QPoint(0, 0)), card->size());
            EXPECT_TRUE(visible.contains(in_view)) << size.width();
            for (QLabel* label : card->findChildren<QLabel*>()) {
                const std::string row =
                    std::to_string(size.width()) + " " + label->text().left(40).toStdString();
                EXPECT_TRUE(card->rect().contains(label->geometry())) << row;
                // A wrapping label must be at least as tall as its text needs at its width, so no
                // wrapped line is cut off.
                if (label->hasHeightForWidth()) {
                    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << row;
                }
            }
        }
        // Nothing may overflow sideways at either size: the horizontal bar has no range and stays
        // hidden.
        EXPECT_EQ(tab->scroll_area()->horizontalScrollBar()->maximum(), 0);
        EXPECT_FALSE(tab->scroll_area()->horizontalScrollBar()->isVisible());
    }
}

}  // namespace
