#pragma once
// The older function-style Quilt support, replaced by the mod-loader interface
// (mod_loader/quilt.hpp) and kept beside it. Every public function first issues the deprecation
// warning (warnings.hpp); one that calls another issues that one's too. The lists come from the
// Quilt metadata service and the installer from the Quilt Maven repository, both named by the
// library's service settings and read through the one-hour response cache.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri::quilt {

// The game list as the service sends it.
std::vector<QuiltMinecraftVersion> get_all_minecraft_versions();
// The versions whose "stable" is exactly true, in list order.
std::vector<std::string> get_stable_minecraft_versions();
// The first entry's version, stable or not. std::out_of_range for an empty list.
std::string get_latest_minecraft_version();
// The first stable version. std::out_of_range when there is none.
std::string get_latest_stable_minecraft_version();
// Some entry's version equals `version` exactly.
bool is_minecraft_version_supported(const std::string& version);
// The loader list as the service sends it.
std::vector<QuiltLoader> get_all_loader_versions();
// The first entry's version, whatever it is (a beta too). std::out_of_range for an empty list.
std::string get_latest_loader_version();
// The installer's Maven metadata's latest version.
std::string get_latest_installer_version();

// Installs the game version, then Quilt `loader_version` (none or empty: the newest) over it:
// the newest Quilt installer is downloaded into a fresh temporary folder
// ("rarurarez-idoredur-uri-quilt-install-..."), verified against the checksum its repository
// publishes, reported as "Running quilt installer" and run as
//   <java or "java"> -jar <jar> install client <minecraft_version> <loader version>
//   --install-dir=<minecraft_directory> --no-profile
// with both output streams collected; then quilt-loader-<loader version>-<minecraft_version>
// is installed. Throws VersionNotFound, UnsupportedVersion (before anything is installed),
// InstallerNotVerified (nothing runs), ExternalProgramError (a failure status, with the output).
void install_quilt(const std::string& minecraft_version,
                   const std::filesystem::path& minecraft_directory,
                   const std::optional<std::string>& loader_version = std::nullopt,
                   const std::optional<CallbackDict>& callback = std::nullopt,
                   const std::optional<std::filesystem::path>& java = std::nullopt);

}  // namespace rarurarez_idoredur_uri::quilt
