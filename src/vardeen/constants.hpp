#pragma once
// Fixed values of the launcher: its version, its data folder and its backend's base address.

#include <filesystem>
#include <string>
#include <string_view>

namespace vardeen {

// The launcher's version; sent to the backend and compared with the versions it publishes.
inline constexpr char VERSION[] = "1.1.4";

// The folder holding the running executable.
std::filesystem::path default_app_folder();

// The data folder for an executable in `exe_folder`: `exe_folder`, unless its config.json names
// another existing folder in `install_path` (see stands_for_parent). One step only; never creates
// anything; every problem is silent and keeps `exe_folder`. A relative `install_path` is taken
// against the working directory and returned absolute.
std::filesystem::path resolve_app_folder(const std::filesystem::path& exe_folder);

// True when a stored `install_path` stands for its parent folder: its last component (behind the
// last backslash or slash) is "bin" in any case. A trailing separator leaves an empty last
// component, so such a value stands for itself.
bool stands_for_parent(std::string_view install_path);

// The process-wide data folder, resolved once on first use and fixed afterwards.
const std::filesystem::path& app_folder();

// The backend's base address (scheme, site host and "/vardeen"); every backend address is this
// followed by a path that starts with "/".
const std::string& api_base();

}  // namespace vardeen
