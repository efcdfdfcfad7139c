#pragma once
// The Forge loader: version lists from the Forge Maven repository's metadata document, and an
// installation that does the client-side work of the Forge installer itself (it never runs the
// installer program): the install profile's libraries, the version document, the Forge jar and
// the profile's processors. The repository's address comes from the service settings.
//
// Version texts: a Forge version is <game version>-<loader version> as the metadata lists it
// (split at the first "-"); its installed id is <game version>-forge-<loader version>.

#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/internal_types/forge_types.hpp"
#include "rarurarez_idoredur_uri/mod_loader/base.hpp"

namespace rarurarez_idoredur_uri {

class Forge : public ModLoaderBase {
  public:
    std::string get_id() const override;    // "forge"
    std::string get_name() const override;  // "Forge"

    // The game parts of the metadata's versions, each once, in order of first appearance.
    // `stable_only` makes no difference. Throws InvalidValueError for an entry without "-".
    std::vector<std::string> get_minecraft_versions(bool stable_only) const override;
    // The loader parts of the entries whose game part is exactly `minecraft_version`, in
    // metadata order.
    std::vector<std::string> get_loader_versions(const std::string& minecraft_version,
                                                 bool stable_only) const override;
    // <repository>/net/minecraftforge/forge/<fv>/forge-<fv>-installer.jar, fv = game-loader.
    std::string get_installer_url(const std::string& minecraft_version,
                                  const std::string& loader_version) const override;
    // <game version>-forge-<loader version>.
    std::string get_installed_version(const std::string& minecraft_version,
                                      const std::string& loader_version) const override;

    // Refuses a loader version that is no plain name (InvalidValueError) and makes the game
    // directory absolute; then, in a fresh temporary folder: downloads the installer and
    // verifies it against the checksum its repository publishes (VersionNotFound when there is
    // no installer, InstallerNotVerified when it cannot be verified: nothing is opened), reads its
    // install_profile.json, installs the profile's libraries for the profile's game version,
    // writes the version document (the archive's version.json, else the profile's versionInfo)
    // under the installed id, places the Forge jar, installs the new version, runs the client
    // processors with `java` and gives the version a client jar when it has none. Reports only
    // through the steps it calls (download, libraries, version installer, processors).
    void install(const std::string& minecraft_version, const std::string& minecraft_directory,
                 const CallbackDict& callback, const std::string& java,
                 const std::string& loader_version) const override;

    // The processor step of install: the placeholder table of the profile and the installation,
    // the folder tempdir/root (the processors' working folder and "{ROOT}"), then every client
    // processor in order (see run_client_processors).
    void _forge_processors(const ForgeInstallProfile& data, const std::string& minecraft_directory,
                           const std::string& tempdir, const std::string& lzma_path,
                           const std::string& installer_path, const CallbackDict& callback,
                           const std::string& java) const;
};

}  // namespace rarurarez_idoredur_uri
