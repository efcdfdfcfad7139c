// Starts the real main window against a loopback backend on the display it is given (Xvfb in
// the test) and saves what it shows: the update offer, then the revealed window. Checks that
// the window appeared at its size; the pictures are for people to look at.
//
//   shell_screenshots <output folder>

#include <cstdio>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include "fakes/fake_backend.hpp"
#include "vardeen/api_client.hpp"
#include "vardeen/config.hpp"
#include "vardeen/ui/fonts.hpp"
#include "vardeen/ui/main_window.hpp"
#include "vardeen/ui/startup_worker.hpp"
#include "vardeen/ui/tab_factory.hpp"
#include "vardeen/ui/update_dialog.hpp"

namespace {

void settle(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

bool save(QWidget& widget, const std::filesystem::path& file) {
    const QPixmap picture = widget.screen()->grabWindow(widget.winId());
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
        settle(500);
        dialog_ok = dialog.isVisible() && dialog.size() == QSize(400, 300) &&
                    save(dialog, out / "update_dialog.png");
        dialog.btn_skip()->click();
    };

    const auto tabs = vardeen::ui::launcher_tab_factory();
    vardeen::ui::MainWindow window(*tabs, hooks);
    window.show();
    QElapsedTimer clock;
    clock.start();
    while (window.ui_layer()->isHidden() && clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    settle(800);
    if (!window.isVisible() || window.size() != QSize(1100, 660)) {
        return fail("the main window did not appear at 1100 x 660");
    }
    if (window.ui_layer()->isHidden()) {
        return fail("the interface was not revealed after the update offer");
    }
    if (!dialog_ok) {
        return fail("the update dialog did not appear at 400 x 300");
    }
    return save(window, out / "main_window.png") ? 0 : fail("no picture of the main window");
}
