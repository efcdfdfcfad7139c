#pragma once
// The older function-style Fabric support, replaced by the mod-loader interface
// (mod_loader/fabric.hpp) and kept beside it. Every public function first issues the
// deprecation warning (warnings.hpp); one that calls another issues that one's too. The lists
// come from the Fabric metadata service and the installer from the Fabric Maven repository, both
// named by the library's service settings and read through the one-hour response cache.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri::fabric {

// The game list as the service sends it.
std::vector<FabricMinecraftVersion> get_all_minecraft_versions();
// The versions whose "stable" is exactly true, in list order.
std::vector<std::string> get_stable_minecraft_versions();
// The first entry's version, stable or not. std::out_of_range for an empty list.
std::string get_latest_minecraft_version();
// The first stable version. std::out_of_range when there is none.
std::string get_latest_stable_minecraft_version();
// Some entry's version equals `version` exactly.
bool is_minecraft_version_supported(const std::string& version);
// The loader list as the service sends it.
std::vector<FabricLoader> get_all_loader_versions();
// The first entry's version, stable or not. std::out_of_range for an empty list.
std::string get_latest_loader_version();
// The installer's Maven metadata's latest version.
std::string get_latest_installer_version();

// Installs the game version, then Fabric `loader_version` (none or empty: the newest) over it:
// the newest Fabric installer is downloaded into a fresh temporary folder
// ("rarurarez-idoredur-uri-fabric-install-..."), verified against the checksum its repository
// publishes, reported as "Running fabric installer" and run as
//   <java or "java"> -jar <jar> client -dir <minecraft_directory> -mcversion
//   <minecraft_version> -loader <loader version> -noprofile -snapshot
// with both output streams collected; then fabric-loader-<loader version>-<minecraft_version>
// is installed. Throws VersionNotFound, UnsupportedVersion (before anything is installed),
// InstallerNotVerified (nothing runs), ExternalProgramError (a failure status, with the output).
void install_fabric(const std::string& minecraft_version,
                    const std::filesystem::path& minecraft_directory,
                    const std::optional<std::string>& loader_version = std::nullopt,
                    const std::optional<CallbackDict>& callback = std::nullopt,
                    const std::optional<std::filesystem::path>& java = std::nullopt);

}  // namespace rarurarez_idoredur_uri::fabric
