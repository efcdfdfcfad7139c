#pragma once
// The NeoForge loader: one list from the NeoForge Maven repository's versions service gives both
// the game versions and the NeoForge versions per game version; installation runs the NeoForge
// installer program in its client mode. The repository's address comes from the service
// settings.
//
// A NeoForge version's game version comes from its leading "<major>.<minor>": 20.4.80-beta
// belongs to 1.20.4, 21.0.1-beta to 1.21, 21.10.3 to 1.21.10. Versions containing "beta" are
// unstable; those beginning with "0." name no game version of the list.

#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/mod_loader/base.hpp"

namespace rarurarez_idoredur_uri {

class Neoforge : public ModLoaderBase {
  public:
    std::string get_id() const override;    // "neoforge"
    std::string get_name() const override;  // "NeoForge"

    // The game versions in order of first appearance in the list; `stable_only` makes no
    // difference.
    std::vector<std::string> get_minecraft_versions(bool stable_only) const override;
    // The NeoForge versions of that game version, newest first; with `stable_only` without
    // those containing "beta".
    std::vector<std::string> get_loader_versions(const std::string& minecraft_version,
                                                 bool stable_only) const override;
    // <repository>/releases/net/neoforged/neoforge/<v>/neoforge-<v>-installer.jar.
    std::string get_installer_url(const std::string& minecraft_version,
                                  const std::string& loader_version) const override;
    // neoforge-<loader version>.
    std::string get_installed_version(const std::string& minecraft_version,
                                      const std::string& loader_version) const override;

    // Refuses a loader version that is no plain name (InvalidValueError: nothing written), makes
    // the game directory absolute, creates an empty launcher_profiles.json there when there is
    // none, then in a fresh temporary folder downloads the installer, verifies it against the
    // checksum its repository publishes (VersionNotFound when there is no installer,
    // InstallerNotVerified when it cannot be verified: nothing runs), reports "Running
    // installer" and runs
    //   java -jar <jar> --install-client <minecraft_directory>
    // there with both output streams captured; a failure status throws support::ProcessFailed
    // with them. The folder is removed on every path.
    void install(const std::string& minecraft_version, const std::string& minecraft_directory,
                 const CallbackDict& callback, const std::string& java,
                 const std::string& loader_version) const override;

    // The game version of a "<major>.<minor>" prefix: "1." + the prefix without a final ".0"
    // (20.4 -> 1.20.4, 21.0 -> 1.21).
    static std::string _normalize_minecraft_version(const std::string& minecraft_version);
};

}  // namespace rarurarez_idoredur_uri
