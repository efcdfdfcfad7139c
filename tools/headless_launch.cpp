// One launch without a window: the launcher's own pipeline, its statuses printed as they come.
//
//   vardeen_headless <version id>
//
// Uses the same data folder, configuration and deployment settings (VARDEEN_*) as the launcher.
// Exits 0 once the started game has ended, 1 when the launch failed.

#include <iostream>

#include <QCoreApplication>

#include "vardeen/child_process.hpp"
#include "vardeen/config.hpp"
#include "vardeen/constants.hpp"
#include "vardeen/launcher_core.hpp"

int main(int argc, char** argv) {
    vardeen::install_child_process_policy();
    if (argc != 2) {
        std::cerr << "usage: vardeen_headless <version id>\n";
        return 2;
    }
    if (!vardeen::prepare_process_state()) {
        return 1;
    }
    // A nickname that is no text (null, a number, an object) counts as none set, as it does for
    // the window and the launch itself; this program then plays under a name of its own.
    if (vardeen::take_snapshot(vardeen::config_manager()).nickname.empty()) {
        vardeen::config_manager().assign("nickname", "Player");
    }
    QCoreApplication app(argc, argv);
    vardeen::LauncherCore core;
    int result = 1;
    QObject::connect(&core.signals, &vardeen::LaunchSignals::status, &app,
                     [&](const QString& text) {
                         std::cout << "[status] " << text.toStdString() << std::endl;
                         if (text == "PLAY") {
                             result = 0;
                             app.quit();
                         }
                     });
    QObject::connect(&core.signals, &vardeen::LaunchSignals::finished, &app,
                     [&](bool ok, const QString& message) {
                         std::cout << "[finished] " << (ok ? "true" : "false") << " "
                                   << message.toStdString() << std::endl;
                         if (!ok) {
                             app.quit();
                         }
                     });
    std::cout << "data folder: " << vardeen::app_folder().string() << std::endl;
    core.launch(argv[1]);
    app.exec();
    return result;
}
