/*
 * Provides the older function-style Quilt API. Every function first warns of its deprecation, then
 * reads a Quilt metadata list through read_loader_list or the installer's Maven metadata, with
 * addresses built from service_settings. install_quilt fills a FunctionStyleLoader with three of
 * these functions, Quilt's names and its installer arguments, and install_function_style does the
 * installing. A function built on others, such as get_latest_minecraft_version, warns once for
 * itself and again for each nested call.
 */
#include "rarurarez_idoredur_uri/quilt.hpp"

#include <stdexcept>

#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/mod_loader/function_style_install.hpp"
#include "rarurarez_idoredur_uri/mod_loader/loader_lists.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "rarurarez_idoredur_uri/warnings.hpp"

namespace rarurarez_idoredur_uri::quilt {

namespace {

std::string installer_folder_url() {
    // Ends in '/' so that "maven-metadata.xml" and other file names can be appended directly.
    return service_settings().quilt_maven + "/repository/release/org/quiltmc/quilt-installer/";
}

}  // namespace

std::vector<QuiltMinecraftVersion> get_all_minecraft_versions() {
    warn_module_deprecated();
    return read_loader_list<QuiltMinecraftVersion>(service_settings().quilt_meta +
                                                   "/v3/versions/game");
}

std::vector<std::string> get_stable_minecraft_versions() {
    warn_module_deprecated();
    return strictly_stable_versions(get_all_minecraft_versions());
}

std::string get_latest_minecraft_version() {
    warn_module_deprecated();
    return first_version(get_all_minecraft_versions());
}

std::string get_latest_stable_minecraft_version() {
    warn_module_deprecated();
    // .at(0) turns an empty stable list into std::out_of_range.
    return get_stable_minecraft_versions().at(0);
}

bool is_minecraft_version_supported(const std::string& version) {
    warn_module_deprecated();
    // Reads the whole game list on each call and compares versions exactly.
    return lists_version(get_all_minecraft_versions(), version);
}

std::vector<QuiltLoader> get_all_loader_versions() {
    warn_module_deprecated();
    return read_loader_list<QuiltLoader>(service_settings().quilt_meta + "/v3/versions/loader");
}

std::string get_latest_loader_version() {
    warn_module_deprecated();
    return first_version(get_all_loader_versions());
}

std::string get_latest_installer_version() {
    warn_module_deprecated();
    return parse_maven_metadata(installer_folder_url() + "maven-metadata.xml").latest;
}

void install_quilt(const std::string& minecraft_version,
                   const std::filesystem::path& minecraft_directory,
                   const std::optional<std::string>& loader_version,
                   const std::optional<CallbackDict>& callback,
                   const std::optional<std::filesystem::path>& java) {
    warn_module_deprecated();
    FunctionStyleLoader loader;
    // The deprecated public functions themselves are handed over, so each of their calls during
    // the install warns again.
    loader.is_minecraft_version_supported = is_minecraft_version_supported;
    loader.get_latest_loader_version = get_latest_loader_version;
    loader.get_latest_installer_version = get_latest_installer_version;
    loader.installer_folder_url = installer_folder_url();
    loader.loader_name = "quilt";
    loader.folder_prefix = "rarurarez-idoredur-uri-quilt-install-";
    // The name this unit has always given the downloaded jar.
    loader.jar_name = "quit-installer.jar";
    loader.status = "Running quilt installer";
    // Receives the game version, install directory and loader version as text. For example,
    // "1.20.1", "/g" and "0.19.2" give install client 1.20.1 0.19.2 --install-dir=/g --no-profile.
    loader.arguments = [](const std::string& game, const std::string& directory,
                          const std::string& loader_text) {
        return std::vector<std::string>{
            "install", "client", game, loader_text, "--install-dir=" + directory, "--no-profile"};
    };
    install_function_style(loader, minecraft_version, minecraft_directory, loader_version, callback,
                           java);
}

}  // namespace rarurarez_idoredur_uri::quilt
