// Start-up: the data folder and the configuration come first, then the window.

#include <exception>
#include <iostream>

#include <QApplication>

#include "vardeen/config.hpp"
#include "vardeen/constants.hpp"
#include "vardeen/deployment.hpp"
#include "vardeen/ui/main_window.hpp"
#include "vardeen/ui/tab_factory.hpp"

int main(int argc, char** argv) {
    try {
        vardeen::app_folder();
        vardeen::config_manager();
        // The game library must talk to the same services as the launcher from its first request.
        vardeen::apply_to_library(vardeen::deployment());
    } catch (const std::exception& error) {
        // Only a data folder that cannot be created gets here.
        std::cerr << "Vardeen cannot start: " << error.what() << std::endl;
        return 1;
    }
    QApplication app(argc, argv);
    const auto tabs = vardeen::ui::launcher_tab_factory();
    vardeen::ui::MainWindow window(*tabs);
    window.show();
    return QApplication::exec();
}
