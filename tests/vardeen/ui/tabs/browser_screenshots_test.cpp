// Pictures of the news page and of a filled mods page with one download running, saved as
// screenshots/tab_news.png and screenshots/tab_mods.png under the working directory. Run under a
// real display server (the TabScreenshots test: xvfb-run with QT_QPA_PLATFORM=xcb) or offscreen.

#include <QBuffer>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "fakes/http_server.hpp"
#include "tab_test_support.hpp"
#include "vardeen/launcher_core.hpp"
#include "vardeen/ui/main_window.hpp"
#include "vardeen/ui/sidebar.hpp"
#include "vardeen/ui/tabs/factory.hpp"
#include "vardeen/ui/tabs/file_manager.hpp"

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
    box.environment.status_service = server.url();
    box.environment.community_server = "play.example";
    box.environment.status_interval = 60s;
    box.environment.make_launcher = [] {
        return std::make_unique<vardeen::LauncherCore>(vardeen::LaunchContext{});
    };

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

}  // namespace
