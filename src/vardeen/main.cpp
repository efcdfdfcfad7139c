// Start-up: the data folder and the configuration come first; the window comes later.

#include <exception>
#include <iostream>

#include "vardeen/child_process.hpp"
#include "vardeen/config.hpp"
#include "vardeen/constants.hpp"
#include "vardeen/deployment.hpp"

int main() {
    // Before any thread exists: every child program starts hidden.
    vardeen::install_child_process_policy();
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
    return 0;
}
