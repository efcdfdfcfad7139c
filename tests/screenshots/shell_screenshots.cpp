// Starts the real main window against a loopback backend on the display it is given (Xvfb in
// the test) and saves what it shows: the update offer, then the revealed window. Checks that
// each appeared on the display at its size; the pictures are for people to look at.
//
//   shell_screenshots <output folder>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QThread>
#include <QWindow>

#include "fakes/fake_backend.hpp"
#include "vardeen/api_client.hpp"
#include "vardeen/config.hpp"
#include "vardeen/ui/fonts.hpp"
#include "vardeen/ui/main_window.hpp"
#include "vardeen/ui/startup_worker.hpp"
#include "vardeen/ui/tab_factory.hpp"
#include "vardeen/ui/tabs/home.hpp"
#include "vardeen/ui/update_dialog.hpp"

namespace {

// How long a step may take: a loaded machine and its display answer late.
constexpr qint64 kWaitMs = 60000;

// Processes events until `done` holds; false when kWaitMs passed first.
bool wait_until(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > kWaitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// Whether the display shows `widget` now.
bool exposed(const QWidget& widget) {
    const QWindow* handle = widget.windowHandle();
    return widget.isVisible() && handle != nullptr && handle->isExposed();
}

// The window as it paints itself now. A copy of the display would lag behind it for as long as
// the display takes to catch up (a dialog just closed could still cover it).
bool save(QWidget& widget, const std::filesystem::path& file) {
    const QPixmap picture = widget.grab();
    const bool ok = !picture.isNull() && picture.save(QString::fromStdString(file.string()));
    std::printf("%s %s (%dx%d)\n", ok ? "saved" : "could not save", file.c_str(), picture.width(),
                picture.height());
    return ok;
}

int fail(const char* why) {
    std::fprintf(stderr, "screenshots: %s\n", why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return fail("usage: shell_screenshots <output folder>");
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);

    fakes::FakeBackend backend;
    // The pages and the server badge ask the loopback backend too, before anything reads them.
    qputenv("VARDEEN_API_BASE", QByteArray::fromStdString(backend.base_url()));
    qputenv("VARDEEN_STATUS_SERVICE", QByteArray::fromStdString(backend.base_url()));
    qputenv("VARDEEN_COMMUNITY_SERVER", "play.tremwick.example");
    backend.reply("GET", "/v2/status/java/play.tremwick.example",
                  fakes::Reply::json(200, R"({"online": true, "players": {"online": 7, "max": 50,
                                             "list": [{"name_raw": "Alex"}]}})"));
    backend.reply_action("launcher_config",
                         fakes::Reply::json(200, R"({"allowed": true, "min_version": "1.0.0",
                             "version": "1.2.0", "downloadUrl": "http://127.0.0.1:9/Vardeen.exe",
                             "changelog": "— Нові сервери\n— Виправлення помилок"})"));
    backend.reply("GET", "/versions.json", fakes::Reply::json(200, R"({"files": []})"));
    vardeen::APIClient client(backend.base_url());
    vardeen::config_manager().assign("nickname", "Steve");

    QApplication app(argc, argv);
    vardeen::ui::install_font_substitutes();

    bool dialog_ok = false;
    vardeen::ui::ShellHooks hooks;
    hooks.make_startup_worker = [&client] {
        return std::make_unique<vardeen::ui::StartupWorker>(
            vardeen::ui::StartupWorker::Sources{[&client] { return client.get_launcher_config(); },
                                                [&client] { return client.get_manifest(); }});
    };
    hooks.server_label = "play.tremwick.example";
    hooks.exit_process = [](int) {};
    hooks.run_dialog = [&](vardeen::ui::CustomUpdateDialog& dialog) {
        dialog.show();
        // The dialog belongs to the window and stays until "later" below.
        dialog_ok = wait_until([&] { return exposed(dialog); }) &&
                    dialog.size() == QSize(400, 300) && save(dialog, out / "update_dialog.png");
        dialog.btn_skip()->click();
    };

    const auto tabs = vardeen::ui::launcher_tab_factory();
    vardeen::ui::MainWindow window(*tabs, hooks);
    window.show();
    if (!wait_until([&] { return !window.ui_layer()->isHidden(); })) {
        return fail("the interface was not revealed after the update offer");
    }
    if (!dialog_ok) {
        return fail("the update dialog did not appear at 400 x 300");
    }
    if (!wait_until([&] { return exposed(window); }) || window.size() != QSize(1100, 660)) {
        return fail("the main window did not appear at 1100 x 660");
    }
    // The home page as the player meets it: the version list and the server's state arrived.
    auto* home = dynamic_cast<vardeen::ui::HomeTab*>(window.tab_home());
    if (home == nullptr || !wait_until([&] {
            return home->version_combo()->isEnabled() &&
                   !home->status_badge()->text().contains(QString::fromUtf8("Завантаження"));
        })) {
        return fail("the home page was not filled");
    }
    return save(window, out / "main_window.png") ? 0 : fail("no picture of the main window");
}
