#pragma once
// The read-only operations that the Fabric and Quilt loaders share, driven by fields that the
// subclass's constructor fills: where the installer's folder in the loader's Maven repository and
// the metadata service's game-version and loader-version lists are, and the loader's short name.
// The addresses are read from the service settings at each call, so a change of settings reaches
// the registry's long-lived loaders. Every reply goes through the library's one-hour response
// cache.

#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/mod_loader/base.hpp"
#include "rarurarez_idoredur_uri/mod_loader/installer_run.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"

namespace rarurarez_idoredur_uri {

class FabricQuiltBase : public ModLoaderBase {
  public:
    // Every game version of the list, in its order; with `stable_only` only those marked stable.
    // Throws MissingKeyError for an entry without "stable" or "version".
    std::vector<std::string> get_minecraft_versions(bool stable_only) const override;
    // Every loader version of the one list (whatever the game version); with `stable_only`
    // without those marked unstable (absent counts as stable) or whose text contains "beta".
    std::vector<std::string> get_loader_versions(const std::string& minecraft_version,
                                                 bool stable_only) const override;
    // The newest installer jar (the Maven metadata's latest), whatever the arguments.
    std::string get_installer_url(const std::string& minecraft_version,
                                  const std::string& loader_version) const override;
    // <loader name>-loader-<loader version>-<game version>.
    std::string get_installed_version(const std::string& minecraft_version,
                                      const std::string& loader_version) const override;

  protected:
    FabricQuiltBase() = default;

    // The installer run shared by both loaders: the newest installer, downloaded and verified
    // into a fresh folder named "rarurarez-idoredur-uri-...", "Running installer", then run
    // there with `java` and `arguments`.
    void run_newest_installer(const std::string& minecraft_version, const CallbackDict& callback,
                              const std::string& java, const std::string& loader_version,
                              std::vector<std::string> arguments) const;

    // The installer's folder in the Maven repository, without a trailing "/"; the metadata
    // service's game-version and loader-version lists. Read from the settings at each call.
    std::string _maven_url() const;
    std::string _game_url() const;
    std::string _loader_url() const;

    // The settings that hold the repository's and the metadata service's base addresses, and the
    // paths under them: the installer's folder and the lists' folder ("/v2/versions").
    std::string ServiceSettings::*_maven_setting = nullptr;
    std::string _installer_path;
    std::string ServiceSettings::*_meta_setting = nullptr;
    std::string _lists_path;
    std::string _loader_name;
};

}  // namespace rarurarez_idoredur_uri
