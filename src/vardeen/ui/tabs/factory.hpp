#pragma once
// The launcher's real pages over a given environment (the program's is from_process()).

#include <memory>

#include "vardeen/ui/tab_factory.hpp"
#include "vardeen/ui/tabs/tab_environment.hpp"

namespace vardeen::ui {

std::unique_ptr<TabFactory> launcher_tab_factory(TabEnvironment environment);

}  // namespace vardeen::ui
