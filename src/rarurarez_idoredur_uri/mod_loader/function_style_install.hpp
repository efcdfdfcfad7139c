#pragma once
// The installation that the older function-style loader units (fabric, quilt) share: checks,
// the plain game version, the loader's installer program (verified, then run with its output
// collected), and the version it created.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

struct FunctionStyleLoader {
    // The unit's own public functions, so that each issues its warning when used.
    std::function<bool(const std::string&)> is_minecraft_version_supported;
    std::function<std::string()> get_latest_loader_version;
    std::function<std::string()> get_latest_installer_version;
    std::string installer_folder_url;  // with a trailing "/"
    std::string loader_name;           // "fabric": fabric-installer-<v>.jar, fabric-loader-...
    std::string folder_prefix;
    std::string jar_name;
    std::string status;  // reported before the installer runs
    // The installer's arguments after java -jar <jar>: (game version, game directory, loader
    // version).
    std::function<std::vector<std::string>(const std::string&, const std::string&,
                                           const std::string&)>
        arguments;
};

// Throws VersionNotFound / UnsupportedVersion, and InvalidValueError for a loader version or
// version id that is no plain name, before anything is installed; InstallerNotVerified
// before anything runs, ExternalProgramError for a failing installer (its output attached).
void install_function_style(const FunctionStyleLoader& loader, const std::string& minecraft_version,
                            const std::filesystem::path& minecraft_directory,
                            const std::optional<std::string>& loader_version,
                            const std::optional<CallbackDict>& callback,
                            const std::optional<std::filesystem::path>& java);

}  // namespace rarurarez_idoredur_uri
