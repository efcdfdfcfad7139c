// Start-up, in a fixed order: data folder and configuration, logging, the backend client, the
// hidden child-process policy, then the application object and the main window, whose start-up
// check decides whether the interface is revealed. The event loop's status is the process's
// exit status.

#include <QApplication>

#include "vardeen/api_client.hpp"
#include "vardeen/child_process.hpp"
#include "vardeen/config.hpp"
#include "vardeen/logging.hpp"
#include "vardeen/ui/fonts.hpp"
#include "vardeen/ui/main_window.hpp"
#include "vardeen/ui/startup_worker.hpp"
#include "vardeen/ui/tab_factory.hpp"

int main(int argc, char** argv) {
    // The self-update starts its helper directly through the platform layer, never through the
    // child-process policy installed below, so nothing needs keeping aside first.
    if (!vardeen::prepare_process_state()) {
        return 1;
    }
    vardeen::logging::install_qt_message_handler();
    vardeen::api_client();
    // Still before any other thread exists: every child program starts hidden.
    vardeen::install_child_process_policy();

    QApplication app(argc, argv);
    vardeen::ui::install_font_substitutes();
    const auto tabs = vardeen::ui::launcher_tab_factory();
    vardeen::ui::MainWindow window(*tabs);
    if (vardeen::ui::is_set(vardeen::config_manager().get("fullscreen", false))) {
        window.showMaximized();
    } else {
        window.show();
    }
    return QApplication::exec();
}
