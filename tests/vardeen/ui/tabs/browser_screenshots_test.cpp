// Pictures of the news page and of a filled mods page with one download running, saved as
// screenshots/tab_news.png and screenshots/tab_mods.png under the working directory, and of both
// pages with real-length names and a long link at the window's smallest and first size
// (long_<page>_<width>.png, long_mods_tooltip.png for a shortened name's tooltip), and of presses
// on the cards of a long list at the window's smallest size (card_<press>_before.png and
// card_<press>_after.png for a press on a card's button near the bottom of the view followed by
// a Space, card_double_download_after.png and card_double_delete_after.png for a double click on
// "download" and on "delete", card_focus_mark.png for a card button that holds the keyboard
// focus). Run under a real display server (the TabScreenshots test: xvfb-run with
// QT_QPA_PLATFORM=xcb) or offscreen.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include "fakes/http_server.hpp"
#include "tab_test_support.hpp"
#include "vardeen/launcher_core.hpp"
#include "vardeen/ui/main_window.hpp"
#include "vardeen/ui/sidebar.hpp"
#include "vardeen/ui/tabs/factory.hpp"
#include "vardeen/ui/tabs/file_manager.hpp"
#include "vardeen/ui/tabs/news.hpp"
#include "vardeen/ui/tabs/settings.hpp"

namespace {

using namespace std::chrono_literals;

std::string png_icon(QColor colour) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Serves the catalogue of both pages: `files` (name, size text), each from /files/<name>.
void serve_catalogue(fakes::HttpServer& server,
                     const std::vector<std::pair<std::string, std::string>>& files) {
    std::string catalogue;
    for (const auto& [name, size] : files) {
        catalogue += std::string(catalogue.empty() ? "" : ",") + R"({"name": ")" + name +
                     R"(", "size": ")" + size + R"(", "url": ")" + server.url("/files/" + name) +
                     R"("})";
    }
    catalogue = R"({"files": [)" + catalogue + "]}";
    server.get("/vardeen/(mods|shaders)/index.json", [catalogue](const auto&, auto& res) {
        res.set_content(catalogue, "application/json");
    });
}

// A double-click interval that a loaded machine's slow arrivals and clicks stay well within.
constexpr int kLongDoubleClickMs = 5000;

TEST(Screenshots, NewsAndModsPages) {
    fakes::HttpServer server;
    server.get("/vardeen/news.json", [](const auto&, auto& res) {
        res.set_content(R"({"news": [
            {"tag": "Оновлення", "date": "12.12.2026", "emoji": "🔥", "title": "Сервер оновлено до 1.21.1",
             "body": "Нові біоми, нові мобі та виправлення. Перезапустіть лаунчер, щоб отримати свіжі моди."},
            {"tag": "Подія", "date": "10.12.2026", "title": "Зимовий турнір",
             "text": "Реєстрація відкрита до кінця тижня."},
            {"title": "Без дати"}]})",
                        "application/json");
    });
    server.get("/icons/(\\w+).png", [](const auto& req, auto& res) {
        const QColor colour =
            req.path == "/icons/green.png" ? QColor(80, 200, 90) : QColor(200, 150, 40);
        res.set_content(png_icon(colour), "image/png");
    });
    const std::string body(400000, 'x');
    server.get("/files/.*", [&](const auto&, auto& res) {
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         sink.write(body.data(), body.size() * 37 / 100);
                                         return true;
                                     }
                                     server.wait_for_stop(60s);
                                     return false;
                                 });
    });
    const auto entry = [&](const char* name, const char* size, const char* icon) {
        return std::string(R"({"name": ")") + name + R"(", "size": ")" + size + R"(", "url": ")" +
               server.url(std::string("/files/") + name) + R"(", "icon": ")" +
               server.url(std::string("/icons/") + icon + ".png") + R"("})";
    };
    const std::string catalogue = R"({"files": [)" + entry("sodium.jar", "1.2 MB", "green") + "," +
                                  entry("lithium.jar", "640 KB", "gold") + "," +
                                  entry("iris.jar", "2.4 MB", "green") + "," +
                                  entry("fabric-api.jar", "2.1 MB", "gold") + "]}";
    server.get("/vardeen/(mods|shaders)/index.json",
               [&](const auto&, auto& res) { res.set_content(catalogue, "application/json"); });

    tab_tests::Sandbox box;
    box.config.assign("nickname", "Alex");
    test_support::write_text(box.dir / "mods" / "lithium.jar", "x");
    box.environment.api_base = server.url("/vardeen");
    box.serve_window(server.url());
    box.environment.status_interval = 60s;

    const auto tabs = vardeen::ui::launcher_tab_factory(box.environment);
    const auto window = tab_tests::revealed_window(*tabs, box.config);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());

    auto* mods = window->findChild<vardeen::ui::FileManagerTab*>("mods");
    ASSERT_NE(mods, nullptr);
    ASSERT_TRUE(tab_tests::wait_until([&] {
        return mods->held_index_fetchers() == 0 && mods->running_icon_fetchers() == 0 &&
               mods->cards().size() == 4;
    }));
    const auto downloading = mods->cards()[0];
    downloading->dl_btn->click();
    ASSERT_TRUE(tab_tests::wait_until([&] { return downloading->dl_btn->text() == "37%"; }));

    for (const char* id : {"news", "mods"}) {
        window->sidebar()->set_active(id);
        tab_tests::settle();
        EXPECT_TRUE(tab_tests::save_picture(window->grab(), std::string("tab_") + id)) << id;
    }
}

TEST(Screenshots, LongNamesAndLinks) {
    fakes::HttpServer server;
    server.get("/vardeen/news.json", [](const auto&, auto& res) {
        res.set_content(R"({"news": [
            {"tag": "Подія", "date": "16.12.2026", "emoji": "🏆", "title": "Зимовий турнір",
             "body": "Правила та призи: https://vardeen.example/forum/topics/winter-tournament-2026-registration-rules-and-prizes?from=news\nРеєстрація відкрита до кінця тижня."},
            {"tag": "Довге", "date": "15.12.2026", "title": "Дуже довгий заголовок новини, який має переноситися на кілька рядків усередині картки, а не обрізатися на краю",
             "body": "Довгий текст. Довгий текст. Довгий текст. Довгий текст. Довгий текст. Довгий текст. Довгий текст. Довгий текст. Довгий текст. Довгий текст."},
            {"title": "Без дати"}]})",
                        "application/json");
    });
    server.get("/files/.*", [](const auto&, auto& res) {
        res.set_content(std::string(1000, 'x'), "application/octet-stream");
    });
    const std::vector<std::pair<std::string, std::string>> files = {
        {"entityculling-fabric-1.7.2-mc1.21.1.jar", "412 KB"},
        {"fabric-api-0.107.0+1.21.1.jar", "2.1 MB"},
        {"sodium-fabric-0.6.0+mc1.21.1.jar", "1.2 MB"},
        {"a-mod-with-a-really-long-file-name-that-goes-on-and-on-1.21.1-fabric-loader-0.16.9.jar",
         "12 KB"},
        {std::string(196, 'x') + ".jar", "1 KB"},
        {"lithium-fabric-0.13.0+mc1.21.1.jar", "640 KB"},
    };
    serve_catalogue(server, files);

    tab_tests::Sandbox box;
    box.config.assign("nickname", "Alex");
    test_support::write_text(box.dir / "mods" / "fabric-api-0.107.0+1.21.1.jar", "x");
    test_support::write_text(box.dir / "mods" / (std::string(196, 'x') + ".jar"), "x");
    box.environment.api_base = server.url("/vardeen");
    box.serve_window(server.url());
    box.environment.status_interval = 60s;
    const auto tabs = vardeen::ui::launcher_tab_factory(box.environment);
    const auto window = tab_tests::revealed_window(*tabs, box.config);
    ASSERT_NE(window, nullptr);
    auto* mods = window->findChild<vardeen::ui::FileManagerTab*>("mods");
    auto* news = window->findChild<vardeen::ui::NewsTab*>("news");
    ASSERT_NE(mods, nullptr);
    ASSERT_NE(news, nullptr);
    ASSERT_TRUE(tab_tests::wait_until([&] {
        return mods->held_index_fetchers() == 0 && !mods->list_busy() &&
               mods->cards().size() == files.size() && news->fetcher()->isFinished();
    }));
    // One small file fetched, as after a double click on its button.
    const tab_tests::LongDoubleClick interval(kLongDoubleClickMs);
    const auto fetched = mods->cards()[0];
    QTest::mouseClick(fetched->dl_btn, Qt::LeftButton);
    ASSERT_TRUE(tab_tests::wait_until([&] { return mods->running_downloads() == 0; }));
    QTest::mouseClick(fetched->del_btn, Qt::LeftButton);
    tab_tests::settle();
    EXPECT_EQ(fetched->dl_btn->text(), "Вже завантажено");

    const QSize normal = window->size();
    for (const QSize size : {window->minimumSize(), normal}) {
        window->resize(size);
        for (const char* id : {"mods", "news"}) {
            window->sidebar()->set_active(id);
            tab_tests::settle();
            EXPECT_TRUE(tab_tests::save_picture(
                window->grab(), std::string("long_") + id + "_" + std::to_string(size.width())))
                << id;
        }
    }

    // The smallest window's mods list scrolled to its end, where the longest name is.
    window->resize(window->minimumSize());
    window->sidebar()->set_active("mods");
    tab_tests::settle();
    mods->scroll_area()->verticalScrollBar()->setValue(
        mods->scroll_area()->verticalScrollBar()->maximum());
    tab_tests::settle();
    EXPECT_TRUE(tab_tests::save_picture(window->grab(), "long_mods_900_end"));
    mods->scroll_area()->verticalScrollBar()->setValue(0);

    // The versions manager without a versions folder, at the smallest size.
    window->sidebar()->set_active("settings");
    auto* settings = window->findChild<vardeen::ui::SettingsTab*>("settings");
    ASSERT_NE(settings, nullptr);
    auto* scroll = settings->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    scroll->ensureWidgetVisible(settings->refresh_vm_btn()->parentWidget(), 0, 0);
    tab_tests::settle();
    EXPECT_TRUE(tab_tests::save_picture(window->grab(), "long_versions_empty"));

    // The tooltip of a shortened name, with what lies around it on the screen.
    window->resize(window->minimumSize());
    window->sidebar()->set_active("mods");
    tab_tests::settle();
    auto* name = mods->cards()[3]->card->findChild<QLabel*>("card_name");
    ASSERT_NE(name, nullptr);
    // The tip closes itself (its timer, a late event of the window system): it is shown again
    // until a picture holds it.
    const QPoint inside(name->width() / 2, name->height() / 2);
    QPixmap picture;
    ASSERT_TRUE(tab_tests::while_shown(
        [&] {
            QHelpEvent hover(QEvent::ToolTip, inside, name->mapToGlobal(inside));
            QApplication::sendEvent(name, &hover);
        },
        tab_tests::shown_tooltip, [&](QWidget&) { picture = tab_tests::on_screen(*window); }));
    EXPECT_TRUE(tab_tests::save_picture(picture, "long_mods_tooltip"));
    QToolTip::hideText();
    window->resize(normal);
}

// Seventy real-length names, the first half offered, the second already present. A press on a
// card's button near the bottom of the view, then a Space: the list stays, and only the pressed
// card changes. Then a double click on "download" and one on "delete", and a card button with the
// keyboard's focus.
TEST(Screenshots, CardPresses) {
    fakes::HttpServer server;
    server.get("/files/.*", [](const auto&, auto& res) {
        res.set_content(std::string(734100, 'x'), "application/octet-stream");
    });
    const char* const patterns[] = {
        "entityculling-fabric-1.7.%1-mc1.21.1.jar",
        "sodium-fabric-0.6.%1+mc1.21.1.jar",
        "lithium-fabric-0.14.%1-beta.1+mc1.21.1.jar",
        "fabric-api-0.107.%1+1.21.1.jar",
        "Just Enough Items 19.8.%1.jar",
        "iris-fabric-1.8.%1+mc1.21.1.jar",
        "modmenu-11.0.%1.jar",
        "cloth-config-15.0.%1-fabric.jar",
        "ferritecore-7.0.%1-fabric.jar",
        "mod with   many    spaces (copy %1).jar",
    };
    constexpr int kCards = 70;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < kCards; ++i) {
        names.push_back(QString::fromUtf8(patterns[i % std::size(patterns)])
                            .arg(i / static_cast<int>(std::size(patterns)))
                            .toStdString());
        files.emplace_back(names.back(), "734.1 KB");
    }
    serve_catalogue(server, files);

    tab_tests::Sandbox box;
    box.config.assign("nickname", "Alex");
    const auto file = [&](int i) { return box.dir / "mods" / names[i]; };
    for (int i = kCards / 2; i < kCards; ++i) {
        test_support::write_text(file(i), "x");
    }
    box.environment.api_base = server.url("/vardeen");
    box.serve_window(server.url());
    box.environment.status_interval = 60s;
    const auto tabs = vardeen::ui::launcher_tab_factory(box.environment);
    const auto window = tab_tests::revealed_window(*tabs, box.config);
    ASSERT_NE(window, nullptr);
    window->activateWindow();
    auto* mods = window->findChild<vardeen::ui::FileManagerTab*>("mods");
    ASSERT_NE(mods, nullptr);
    ASSERT_TRUE(tab_tests::wait_until([&] {
        return mods->held_index_fetchers() == 0 && !mods->list_busy() &&
               mods->cards().size() == static_cast<std::size_t>(kCards);
    }));
    window->resize(window->minimumSize());
    window->sidebar()->set_active("mods");
    tab_tests::settle();
    QScrollBar& bar = *mods->scroll_area()->verticalScrollBar();
    const auto present = [&] {
        std::vector<bool> on_disk;
        for (int i = 0; i < kCards; ++i) {
            on_disk.push_back(std::filesystem::exists(file(i)));
        }
        return on_disk;
    };
    // Card `i` the last one wholly in view: its bottom at the view's.
    const auto scroll_to_end_with = [&](int i) {
        QWidget& card = *mods->cards()[i]->card;
        const int bottom = card.mapTo(mods->scroll_area()->widget(), QPoint(0, card.height())).y();
        bar.setValue(bottom - mods->scroll_area()->viewport()->height() + 1);
        tab_tests::settle();
    };

    const struct {
        const char* press;
        int card;
    } presses[] = {{"download", 12}, {"delete", 52}};
    for (const auto& press : presses) {
        SCOPED_TRACE(press.press);
        scroll_to_end_with(press.card);
        const auto& card = mods->cards()[press.card];
        QPushButton& button = press.card < kCards / 2 ? *card->dl_btn : *card->del_btn;
        EXPECT_TRUE(tab_tests::save_picture(window->grab(),
                                            std::string("card_") + press.press + "_before"));
        std::vector<bool> expected = present();
        expected[press.card] = !expected[press.card];
        const int scrolled = bar.value();
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::keyClick(window->windowHandle(), Qt::Key_Space);
        ASSERT_TRUE(tab_tests::wait_until([&] { return mods->running_downloads() == 0; }));
        // The finished download's bar leaves, and the card is laid out without it.
        tab_tests::settle();
        tab_tests::settle();
        EXPECT_EQ(bar.value(), scrolled);
        EXPECT_EQ(present(), expected);
        EXPECT_TRUE(
            tab_tests::save_picture(window->grab(), std::string("card_") + press.press + "_after"));
    }

    // A double click on "download": the delete button that appears under its second click keeps
    // still and takes no keyboard focus.
    const tab_tests::LongDoubleClick interval(kLongDoubleClickMs);
    scroll_to_end_with(10);
    const auto& fetched = mods->cards()[10];
    QTest::mouseClick(fetched->dl_btn, Qt::LeftButton);
    ASSERT_TRUE(tab_tests::wait_until([&] { return mods->running_downloads() == 0; }));
    tab_tests::settle();
    QTest::mouseClick(fetched->del_btn, Qt::LeftButton);
    tab_tests::settle();
    EXPECT_TRUE(std::filesystem::exists(file(10)));
    EXPECT_FALSE(fetched->del_btn->hasFocus());
    EXPECT_TRUE(tab_tests::save_picture(window->grab(), "card_double_download_after"));

    // A double click on "delete": the download button that takes its place keeps still.
    scroll_to_end_with(52);
    const auto& twice = mods->cards()[50];
    QTest::mouseClick(twice->del_btn, Qt::LeftButton);
    QTest::mouseClick(twice->dl_btn, Qt::LeftButton);
    tab_tests::settle();
    EXPECT_EQ(mods->running_downloads(), 0U);
    EXPECT_FALSE(std::filesystem::exists(file(50)));
    EXPECT_EQ(twice->dl_btn->text(), "⬇️ Завантажити");
    EXPECT_TRUE(tab_tests::save_picture(window->grab(), "card_double_delete_after"));

    // The keyboard on a card's button.
    mods->cards()[49]->del_btn->setFocus(Qt::TabFocusReason);
    tab_tests::settle();
    EXPECT_TRUE(tab_tests::save_picture(window->grab(), "card_focus_mark"));
    mods->cards()[49]->del_btn->clearFocus();
}

}  // namespace
