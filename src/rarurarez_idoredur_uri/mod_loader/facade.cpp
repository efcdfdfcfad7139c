/*
 * Keeps one registry of four loader instances for the process and hands out ModLoader facades that
 * point into it. The facade forwards the list and id queries unchanged. Its install wraps the
 * loader's own installation in a fixed order: game-version checks, defaults, a name check, the
 * plain game version, then the loader, then the version the loader created.
 */
#include "rarurarez_idoredur_uri/mod_loader/facade.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/install.hpp"
#include "rarurarez_idoredur_uri/mod_loader/fabric.hpp"
#include "rarurarez_idoredur_uri/mod_loader/forge.hpp"
#include "rarurarez_idoredur_uri/mod_loader/neoforge.hpp"
#include "rarurarez_idoredur_uri/mod_loader/quilt.hpp"
#include "rarurarez_idoredur_uri/utils.hpp"

namespace rarurarez_idoredur_uri {

namespace {

// One instance of each loader, made on first use and kept for the process; the order is that of
// every search and of list_mod_loader.
const std::array<std::unique_ptr<const ModLoaderBase>, 4>& mod_loader_list() {
    // A function-local static, so it is built on the first call (thread-safe under C++11) and
    // outlives every facade that holds a pointer into it.
    static const std::array<std::unique_ptr<const ModLoaderBase>, 4> loaders{
        std::make_unique<const Forge>(), std::make_unique<const Neoforge>(),
        std::make_unique<const Fabric>(), std::make_unique<const Quilt>()};
    return loaders;
}

}  // namespace

std::string ModLoader::get_id() const {
    return _base->get_id();
}

std::string ModLoader::get_name() const {
    return _base->get_name();
}

std::vector<std::string> ModLoader::get_minecraft_versions(bool stable_only) const {
    return _base->get_minecraft_versions(stable_only);
}

std::vector<std::string> ModLoader::get_loader_versions(const std::string& minecraft_version,
                                                        bool stable_only) const {
    return _base->get_loader_versions(minecraft_version, stable_only);
}

std::string ModLoader::get_installed_version(const std::string& minecraft_version,
                                             const std::string& loader_version) const {
    return _base->get_installed_version(minecraft_version, loader_version);
}

bool ModLoader::is_minecraft_version_supported(const std::string& minecraft_version) const {
    // Fetches the whole list at each call; false means unstable game versions also count as
    // supported.
    const std::vector<std::string> versions = get_minecraft_versions(false);
    return std::find(versions.begin(), versions.end(), minecraft_version) != versions.end();
}

std::string ModLoader::get_latest_loader_version(const std::string& minecraft_version) const {
    // Tries the stable list first, then all versions; loaders that ignore stable_only, such as
    // Forge, return the same list on both passes.
    for (const bool stable_only : {true, false}) {
        const std::vector<std::string> versions =
            get_loader_versions(minecraft_version, stable_only);
        if (!versions.empty()) {
            return versions.front();
        }
    }
    // Reached only when both passes are empty.
    throw UnsupportedVersion(minecraft_version);
}

std::string ModLoader::install(const std::string& minecraft_version,
                               const std::filesystem::path& given_directory,
                               const ModLoaderInstallOptions& options) const {
    // Loaders run installers and processors in temporary folders: a relative directory would
    // point into those.
    const std::filesystem::path minecraft_directory = normalised_absolute(given_directory);
    // Checked before the loader's list is fetched, so a missing game version fails without network
    // access for the support check.
    if (!is_version_valid(minecraft_version, minecraft_directory)) {
        throw VersionNotFound(minecraft_version);
    }
    if (!is_minecraft_version_supported(minecraft_version)) {
        throw UnsupportedVersion(minecraft_version);
    }
    const CallbackDict callback = options.callback.value_or(CallbackDict{});
    // A given path is passed as its string; otherwise the command name "java" is left to the
    // system's lookup.
    const std::string java = options.java ? options.java->string() : std::string("java");
    const std::string loader_version = options.loader_version
                                           ? *options.loader_version
                                           : get_latest_loader_version(minecraft_version);
    // Runs before anything is installed, so a bad explicitly given version writes nothing.
    require_plain_loader_version(*_base, minecraft_version, loader_version);

    // The loader's installation relies on the plain game version being present, so it comes first.
    install_minecraft_version(minecraft_version, minecraft_directory, callback);
    _base->install(minecraft_version, minecraft_directory.string(), callback, java, loader_version);
    const std::string installed = get_installed_version(minecraft_version, loader_version);
    // Runs the same installation over the id the loader created, so that version's own files are
    // fetched as well.
    install_minecraft_version(installed, minecraft_directory, callback);
    return installed;
}

ModLoader get_mod_loader(const std::string& mod_loader_id) {
    for (const auto& loader : mod_loader_list()) {
        // An exact, case-sensitive comparison in registry order.
        if (loader->get_id() == mod_loader_id) {
            // The facade borrows the registry's instance, which lives until the process ends.
            return ModLoader(*loader);
        }
    }
    throw InvalidValueError("mod loader " + mod_loader_id + " not found");
}

std::vector<std::string> list_mod_loader() {
    std::vector<std::string> ids;
    for (const auto& loader : mod_loader_list()) {
        ids.push_back(loader->get_id());
    }
    return ids;
}

}  // namespace rarurarez_idoredur_uri
