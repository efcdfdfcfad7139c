// Pictures of the filled pages for review, saved as screenshots/tab_<id>.png beside the test
// programs. Run under a real display server (xvfb-run with QT_QPA_PLATFORM=xcb) or offscreen.

#include <filesystem>

#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "fakes/fake_backend.hpp"
#include "fakes/http_server.hpp"
#include "tab_test_support.hpp"
#include "vardeen/launcher_core.hpp"
#include "vardeen/ui/main_window.hpp"
#include "vardeen/ui/startup_worker.hpp"
#include "vardeen/ui/tabs/factory.hpp"
#include "vardeen/ui/tabs/home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Screenshots, FilledPages) {
    fakes::FakeBackend backend;
    backend.reply(
        "GET", "/versions.json",
        fakes::Reply::json(200, R"({"versions": ["1.21.1-fabric", "1.20.1", "1.19.4"]})"));
    fakes::HttpServer status;
    status.get("/v2/status/java/play.example", [](const auto&, auto& res) {
        res.set_content(R"({"online": true, "players": {"online": 3, "max": 100,
                            "list": [{"name_raw": "Alex"}, {"name_raw": "Steve"}, {"name": "Mira"}]}})",
                        "application/json");
    });
    tab_tests::Sandbox box;
    box.config.assign("nickname", "Alex");
    box.config.assign("ram", 6144);
    box.config.assign("jvm_args", "-XX:+UseG1GC");
    fs::create_directories(box.versions() / "1.21.1-fabric");
    fs::create_directories(box.versions() / "1.20.1");
    box.environment.api_base = backend.base_url();
    box.environment.status_service = status.url();
    box.environment.community_server = "play.example";
    box.environment.status_interval = 60s;
    box.environment.make_launcher = [] {
        return std::make_unique<vardeen::LauncherCore>(vardeen::LaunchContext{});
    };

    const auto tabs = vardeen::ui::launcher_tab_factory(box.environment);
    vardeen::ui::ShellHooks hooks;
    hooks.make_startup_worker = [] {
        return std::make_unique<vardeen::ui::StartupWorker>(
            vardeen::ui::StartupWorker::Sources{[] {
                                                    return vardeen::ui::Json{{"allowed", true}};
                                                },
                                                [] { return vardeen::ui::Json::array(); }});
    };
    hooks.exit_process = [](int) {};
    hooks.critical = [](QWidget*, const QString&, const QString&) {};
    hooks.server_label = QStringLiteral("play.example");
    vardeen::ui::MainWindow window(*tabs, hooks);
    window.show();
    window.on_startup_verified(true, QString(), vardeen::ui::Json::object());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(window.isVisible());
    auto* home = dynamic_cast<vardeen::ui::HomeTab*>(window.tab_home());
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(tab_tests::wait_until([&] {
        return home->version_combo()->count() == 3 &&
               home->status_badge()->text().contains("Онлайн");
    }));

    fs::create_directories("screenshots");
    for (const char* id : {"home", "account", "settings"}) {
        if (std::string(id) == "settings") {
            window.resize(window.width(), 1250);  // the whole page
        }
        window.switch_tab(id);
        tab_tests::settle();
        const QPixmap picture = window.grab();
        EXPECT_FALSE(picture.isNull()) << id;
        const auto path = fs::absolute("screenshots") / (std::string("tab_") + id + ".png");
        EXPECT_TRUE(picture.save(QString::fromStdString(path.string()))) << path;
    }
}

}  // namespace
