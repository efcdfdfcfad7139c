/*
 * Builds every address from a ServiceSettings member pointer plus a path fixed by the subclass, so
 * each call reads the settings anew. The list operations fetch and filter the metadata service's
 * JSON lists. The installer address comes from the Maven metadata's latest entry.
 * run_newest_installer resolves that address and hands one InstallerRun to run_installer.
 */
#include "rarurarez_idoredur_uri/mod_loader/fabric_quilt_base.hpp"

#include <utility>

#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/mod_loader/loader_lists.hpp"

namespace rarurarez_idoredur_uri {

std::string FabricQuiltBase::_maven_url() const {
    // Applies the member pointer to the current settings; for Fabric this gives the Maven base
    // followed by "/net/fabricmc/fabric-installer".
    return service_settings().*_maven_setting + _installer_path;
}

std::string FabricQuiltBase::_game_url() const {
    // For Fabric this is the meta base followed by "/v2/versions/game"; _loader_url differs only
    // in "/loader".
    return service_settings().*_meta_setting + _lists_path + "/game";
}

std::string FabricQuiltBase::_loader_url() const {
    return service_settings().*_meta_setting + _lists_path + "/loader";
}

std::vector<std::string> FabricQuiltBase::get_minecraft_versions(bool stable_only) const {
    std::vector<std::string> versions;
    for (const LoaderMinecraftVersion& entry :
         read_loader_list<LoaderMinecraftVersion>(_game_url())) {
        const bool stable = entry.stable();
        // Without stable_only every entry is kept, since the continue needs both conditions.
        if (!stable && stable_only) {
            continue;
        }
        versions.push_back(entry.version());
    }
    return versions;
}

// The game version is ignored: the service's loader list is the same for every game version.
std::vector<std::string> FabricQuiltBase::get_loader_versions(const std::string&,
                                                              bool stable_only) const {
    std::vector<std::string> versions;
    for (const ListedLoaderBuild& entry : read_loader_list<ListedLoaderBuild>(_loader_url())) {
        std::string version = entry.version();
        // An entry without "stable" counts as stable rather than throwing, unlike the game list.
        const bool stable = entry.stable().value_or(true);
        // "0.15.0-beta.1" is dropped under stable_only even when the entry is marked stable.
        if (stable_only && (!stable || version.find("beta") != std::string::npos)) {
            continue;
        }
        versions.push_back(std::move(version));
    }
    return versions;
}

std::string FabricQuiltBase::get_installer_url(const std::string&, const std::string&) const {
    const std::string maven_url = _maven_url();
    // One metadata fetch per call; neither argument affects the result.
    const std::string latest = parse_maven_metadata(maven_url + "/maven-metadata.xml").latest;
    // With latest "1.0.1" this gives <maven_url>/1.0.1/fabric-installer-1.0.1.jar.
    return maven_url + "/" + latest + "/" + _loader_name + "-installer-" + latest + ".jar";
}

std::string FabricQuiltBase::get_installed_version(const std::string& minecraft_version,
                                                   const std::string& loader_version) const {
    // For example "fabric-loader-0.15.0-1.20.1".
    return _loader_name + "-loader-" + loader_version + "-" + minecraft_version;
}

void FabricQuiltBase::run_newest_installer(const std::string& minecraft_version,
                                           const CallbackDict& callback, const std::string& java,
                                           const std::string& loader_version,
                                           std::vector<std::string> arguments) const {
    InstallerRun run;
    // The address is resolved, with its metadata fetch, before run_installer is reached.
    run.url = get_installer_url(minecraft_version, loader_version);
    run.folder_prefix = "rarurarez-idoredur-uri-";
    run.jar_name = _loader_name + "-installer.jar";
    run.status = "Running installer";
    run.java = java;
    run.arguments = std::move(arguments);
    run.own_folder_and_streams = true;
    run_installer(run, callback);
}

}  // namespace rarurarez_idoredur_uri
