// Start-up: the data folder and the configuration come first; the window comes later.

#include <exception>
#include <iostream>

#include "vardeen/config.hpp"
#include "vardeen/constants.hpp"

int main() {
    try {
        vardeen::app_folder();
        vardeen::config_manager();
    } catch (const std::exception& error) {
        // Only a data folder that cannot be created gets here.
        std::cerr << "Vardeen cannot start: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
