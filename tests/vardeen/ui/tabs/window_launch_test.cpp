// Play in the real window, wired as the program wires it: the launcher's tab factory over the
// environment made from one set of services, the real launch pipeline, a loopback backend and
// vendor mirror, and a tiny Java game started by the machine's Java.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "fakes/demo_game.hpp"
#include "fakes/fake_backend.hpp"
#include "fakes/http_server.hpp"
#include "fakes/vendor_mirror.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "tab_test_support.hpp"
#include "test_paths.hpp"
#include "vardeen/api_client.hpp"
#include "vardeen/config.hpp"
#include "vardeen/launcher_core.hpp"
#include "vardeen/ui/main_window.hpp"
#include "vardeen/ui/startup_worker.hpp"
#include "vardeen/ui/tabs/factory.hpp"
#include "vardeen/ui/tabs/home.hpp"
#include "vardeen/ui/tabs/tab_environment.hpp"

#ifdef VARDEEN_GAME_JAR

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakes::Reply;

const std::string k_version = "demo-1.0";
const std::string k_token = "tok-Window-5qX8";

// Every text the window shows or offers (labels, buttons, fields, selector entries, tooltips).
std::vector<QString> window_texts(const QWidget& window) {
    // The window's own title and tooltip come first, then every descendant's; the four classes
    // below do not overlap, so each widget adds at most one kind of content.
    std::vector<QString> texts{window.windowTitle(), window.toolTip()};
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        texts.push_back(widget->toolTip());
        texts.push_back(widget->windowTitle());
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            texts.push_back(label->text());
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            texts.push_back(button->text());
        } else if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
            texts.push_back(field->text());
        } else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i) {
                texts.push_back(combo->itemText(i));
                // Item data is collected too, because the version selector keeps the version id
                // there (the test selects with findData).
                texts.push_back(combo->itemData(i).toString());
            }
        }
    }
    return texts;
}

TEST(WindowLaunch, PlayRunsTheWholeRoadAndComesBack) {
    fakes::MirrorOptions mirror_options;
    mirror_options.versions = {
        fakes::demo_game_version(k_version, test_support::read_text(VARDEEN_GAME_JAR))};
    // The mirror serves no Java runtime of its own.
    mirror_options.runtime = false;
    fakes::VendorMirror mirror(mirror_options);
    // Points the library's service settings at the mirror for this scope, and clears its response
    // cache so replies cached by another test in the same process are not reused.
    const rarurarez_idoredur_uri::ScopedServiceSettings library_settings(
        mirror.settings(rarurarez_idoredur_uri::service_settings()));
    rarurarez_idoredur_uri::test_hooks::clear_requests_response_cache();

    fakes::FakeBackend backend;
    // The launcher policy allows the launch and asks for no update, so startup goes straight on to
    // the UI layer.
    backend.reply_action("launcher_config",
                         Reply::json(200, R"({"allowed": true, "min_version": "1.0.0",
                                              "version": "1.1.4", "show_update": false})"));
    // The session token is spliced into the launch parameters so the last check can prove it never
    // reaches any text the window shows.
    backend.reply_action("execution_params", Reply::json(200, R"({"server_ip": "mc.example:25565",
                                              "jvm_args": [], "session_token": ")" +
                                                                  k_token + R"("})"));
    // Two version ids, which is why the selector is awaited with count() == 2.
    backend.reply("GET", "/versions.json",
                  Reply::json(200, R"({"versions": ["1.21.1-fabric", ")" + k_version +
                                       R"("], "files": []})"));
    fakes::HttpServer status;
    status.get("/v2/status/java/play.example", [](const auto&, auto& res) {
        res.set_content(R"({"online": true, "players": {"online": 1, "max": 20,
                            "list": [{"name_raw": "Alex"}]}})",
                        "application/json");
    });

    test_support::TempDir dir;
    // Canonical, so paths the launcher builds from it compare equal to the ones the test reads,
    // even when the temporary folder is reached through a link.
    const fs::path folder = fs::canonical(dir.path());
    vardeen::Config config(folder, folder / "config.json");
    config.assign("nickname", "Steve");
    config.assign("ram", 512);
    // Passed on as the game's JVM arguments.
    config.assign("jvm_args", "-Dvardeen.game.seconds=0");
    vardeen::APIClient client(backend.base_url());

    vardeen::LaunchContext services;
    services.app_folder = folder;
    services.api = &client;
    services.config = &config;
    services.deployment = vardeen::Deployment::defaults();
    services.deployment.api_base = backend.base_url();
    services.deployment.status_service = status.url();
    services.deployment.community_server = "play.example";
    services.deployment.fallback_java_url = backend.base_url() + "/java/none.zip";
    // Diagnostics are discarded.
    services.diagnostic = [](const std::string&) {};

    const auto tabs =
        vardeen::ui::launcher_tab_factory(vardeen::ui::TabEnvironment::over_services(services));
    vardeen::ui::ShellHooks hooks;
    // Startup fetches the launcher config and the manifest through the same client the launch
    // uses, so both hit the fake backend.
    hooks.make_startup_worker = [&client] {
        return std::make_unique<vardeen::ui::StartupWorker>(
            vardeen::ui::StartupWorker::Sources{[&client] { return client.get_launcher_config(); },
                                                [&client] { return client.get_manifest(); }});
    };
    std::optional<int> exit_status;
    // Exit and error boxes are recorded instead of acted on; the error text is printed if the UI
    // layer never appears.
    hooks.exit_process = [&](int code) { exit_status = code; };
    QString critical;
    hooks.critical = [&](QWidget*, const QString&, const QString& text) { critical = text; };
    hooks.config = &config;
    vardeen::ui::MainWindow window(*tabs, hooks);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The UI layer becoming visible marks the end of startup; up to 60 s are allowed.
    ASSERT_TRUE(tab_tests::wait_until([&] { return window.ui_layer()->isVisible(); }, 60s))
        << critical.toStdString();
    EXPECT_FALSE(exit_status.has_value());
    EXPECT_TRUE(window.lbl_nick()->text().endsWith("Steve"));

    auto* home = dynamic_cast<vardeen::ui::HomeTab*>(window.tab_home());
    ASSERT_NE(home, nullptr);
    ASSERT_NE(home->launcher_core(), nullptr);
    QComboBox& combo = *home->version_combo();
    QPushButton& play = *home->launch_btn();
    // The selector is usable only once the version list has arrived and filled it.
    ASSERT_TRUE(tab_tests::wait_until([&] { return combo.isEnabled() && combo.count() == 2; }));
    // Selects by item data, since the ids live there.
    combo.setCurrentIndex(combo.findData(QString::fromStdString(k_version)));

    // Each report of the pipeline, with what the page shows once the tab has taken it.
    struct Step {
        std::string report;
        QString line;
        bool play_enabled;
        bool combo_enabled;
    };
    std::vector<Step> steps;
    // Context object for the connections, so they are dropped when it goes out of scope, which
    // happens before the steps vector it captures.
    QObject receiver;
    const vardeen::LaunchSignals& reports = home->launcher_core()->signals;
    // Snapshots the status line and both controls at each report; the tab connected to these
    // signals earlier, and Qt calls slots in connection order, so each snapshot shows what the tab
    // did with the report.
    const auto record = [&](std::string report) {
        steps.push_back(
            {std::move(report), home->status_lbl()->text(), play.isEnabled(), combo.isEnabled()});
    };
    QObject::connect(&reports, &vardeen::LaunchSignals::status, &receiver,
                     [&](const QString& text) { record("status:" + text.toStdString()); });
    QObject::connect(
        &reports, &vardeen::LaunchSignals::finished, &receiver,
        [&](bool ok, const QString& message) {
            record(std::string(ok ? "finished:1:" : "finished:0:") + message.toStdString());
        });

    // The click takes effect at once: both controls lock, the progress bar appears and the chosen
    // version is saved as last_version before any report arrives.
    window.switch_tab("home");
    QTest::mouseClick(&play, Qt::LeftButton);
    EXPECT_FALSE(play.isEnabled());
    EXPECT_FALSE(combo.isEnabled());
    EXPECT_FALSE(home->pbar()->isHidden());
    EXPECT_EQ(config.get("last_version"), k_version);

    // Ends on "status:PLAY" (the game is over and the controls are back) or on a failed finish,
    // waiting up to 3 minutes; every step is printed if neither comes.
    const bool ended = tab_tests::wait_until(
        [&] {
            return !steps.empty() && (steps.back().report == "status:PLAY" ||
                                      steps.back().report.starts_with("finished:0:"));
        },
        3min);
    std::string seen;
    for (const Step& step : steps) {
        seen += step.report + " | " + step.line.toStdString() + "\n";
    }
    ASSERT_TRUE(ended) << seen;

    // The pipeline's own texts reached the status line on their way.
    const auto shown = [&](const std::string& report) {
        for (const Step& step : steps) {
            if (step.report == report) {
                return step.line.toStdString() == report.substr(7);
            }
        }
        return false;
    };
    EXPECT_TRUE(shown("status:Отримання параметрів запуску від сервера...")) << seen;
    EXPECT_TRUE(shown("status:Запуск...")) << seen;
    // The game ran: "В грі" with both controls still held, then "PLAY" gave them back.
    std::vector<const Step*> results;
    for (const Step& step : steps) {
        if (step.report.starts_with("finished:")) {
            results.push_back(&step);
        }
    }
    // Exactly one finish, and a successful one: its message and the status line differ, and both
    // controls stay locked while the game runs.
    ASSERT_EQ(results.size(), 1U) << seen;
    EXPECT_EQ(results[0]->report, "finished:1:В грі") << seen;
    EXPECT_EQ(results[0]->line, "Гра запущена!");
    EXPECT_FALSE(results[0]->play_enabled);
    EXPECT_FALSE(results[0]->combo_enabled);
    const Step& last = steps.back();
    EXPECT_EQ(last.report, "status:PLAY") << seen;
    EXPECT_TRUE(last.play_enabled);
    EXPECT_TRUE(last.combo_enabled);
    // The closing "PLAY" report restores the controls but leaves the status line empty and hides
    // the progress bar.
    EXPECT_EQ(last.line, QString());
    EXPECT_TRUE(home->pbar()->isHidden());
    EXPECT_FALSE(home->launcher_core()->is_running());

    // The game's own start line in game.log shows the demo jar really ran.
    const std::string log = test_support::read_text(folder / "game.log");
    EXPECT_NE(log.find("Vardeen stand-in game started"), std::string::npos) << log;
    // No title, tooltip, label, button, field or selector entry may contain the session token.
    for (const QString& text : window_texts(window)) {
        EXPECT_FALSE(text.contains(QString::fromStdString(k_token))) << text.toStdString();
    }
}

}  // namespace

#endif
