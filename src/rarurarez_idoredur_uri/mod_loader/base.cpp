/*
 * Gives the abstract ModLoaderBase operations bodies that only throw, and adds two checks that
 * loader installations call before fetching anything. require_plain_loader_version checks both the
 * loader version and the version id the loader derives from it. checked_install_directory runs
 * that check first and only then resolves the game directory.
 */
#include "rarurarez_idoredur_uri/mod_loader/base.hpp"

#include "rarurarez_idoredur_uri/helper.hpp"

namespace rarurarez_idoredur_uri {

std::string ModLoaderBase::get_id() const {
    throw NotImplementedError();
}

std::string ModLoaderBase::get_name() const {
    throw NotImplementedError();
}

std::vector<std::string> ModLoaderBase::get_minecraft_versions(bool) const {
    throw NotImplementedError();
}

std::vector<std::string> ModLoaderBase::get_loader_versions(const std::string&, bool) const {
    throw NotImplementedError();
}

std::string ModLoaderBase::get_installer_url(const std::string&, const std::string&) const {
    throw NotImplementedError();
}

std::string ModLoaderBase::get_installed_version(const std::string&, const std::string&) const {
    throw NotImplementedError();
}

void ModLoaderBase::install(const std::string&, const std::string&, const CallbackDict&,
                            const std::string&, const std::string&) const {
    throw NotImplementedError();
}

void require_plain_loader_version(const ModLoaderBase& loader, const std::string& minecraft_version,
                                  const std::string& loader_version) {
    // The label names the loader, so a Fabric failure reads "Fabric version"; the check runs
    // before the loader is asked for the derived id.
    require_plain_name(loader_version, loader.get_name() + " version");
    // The derived id also embeds the game version (Fabric gives "fabric-loader-<loader>-<game>"),
    // so a game version holding a path separator is refused here too.
    require_plain_name(loader.get_installed_version(minecraft_version, loader_version),
                       "version id");
}

std::filesystem::path checked_install_directory(const ModLoaderBase& loader,
                                                const std::string& minecraft_version,
                                                const std::string& minecraft_directory,
                                                const std::string& loader_version) {
    // The name check comes first, so a bad version throws even when the directory would resolve
    // without trouble.
    require_plain_loader_version(loader, minecraft_version, loader_version);
    return normalised_absolute(minecraft_directory);
}

}  // namespace rarurarez_idoredur_uri
