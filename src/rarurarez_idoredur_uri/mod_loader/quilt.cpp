/*
 * Quilt loader: the constructor points the shared loader base at the Quilt Maven and meta settings
 * and their paths. install checks the game directory, then runs the newest Quilt installer in
 * client mode for that directory.
 */
#include "rarurarez_idoredur_uri/mod_loader/quilt.hpp"

#include "rarurarez_idoredur_uri/service_settings.hpp"

namespace rarurarez_idoredur_uri {

Quilt::Quilt() {
    // Stores which settings field holds the Maven address, not the address itself.
    _maven_setting = &ServiceSettings::quilt_maven;
    _installer_path = "/repository/release/org/quiltmc/quilt-installer";
    _meta_setting = &ServiceSettings::quilt_meta;
    _lists_path = "/v3/versions";
    _loader_name = "quilt";
}

std::string Quilt::get_id() const {
    return "quilt";
}

std::string Quilt::get_name() const {
    return "Quilt";
}

void Quilt::install(const std::string& minecraft_version, const std::string& minecraft_directory,
                    const CallbackDict& callback, const std::string& java,
                    const std::string& loader_version) const {
    const std::string directory =
        checked_install_directory(*this, minecraft_version, minecraft_directory, loader_version)
            .string();
    // The installer receives the checked, absolute-form directory through --install-dir=<dir>,
    // with the game and loader versions as positional arguments.
    run_newest_installer(minecraft_version, callback, java, loader_version,
                         {"install", "client", minecraft_version, loader_version,
                          "--install-dir=" + directory, "--no-profile"});
}

}  // namespace rarurarez_idoredur_uri
