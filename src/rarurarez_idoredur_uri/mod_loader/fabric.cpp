/*
 * Fabric sets the shared FabricQuiltBase fields in its constructor and adds only its id, name and
 * installation. The lists, the installer address and the version id come from the base, and the
 * base's run_newest_installer runs the installer.
 */
#include "rarurarez_idoredur_uri/mod_loader/fabric.hpp"

#include "rarurarez_idoredur_uri/service_settings.hpp"

namespace rarurarez_idoredur_uri {

Fabric::Fabric() {
    // Member pointers rather than copied addresses, so the base reads the current settings at each
    // call.
    _maven_setting = &ServiceSettings::fabric_maven;
    _installer_path = "/net/fabricmc/fabric-installer";
    _meta_setting = &ServiceSettings::fabric_meta;
    _lists_path = "/v2/versions";
    _loader_name = "fabric";
}

std::string Fabric::get_id() const {
    return "fabric";
}

std::string Fabric::get_name() const {
    return "Fabric";
}

void Fabric::install(const std::string& minecraft_version, const std::string& minecraft_directory,
                     const CallbackDict& callback, const std::string& java,
                     const std::string& loader_version) const {
    // Checked and made absolute before the installer address is resolved; it becomes a string
    // because every installer argument is a string.
    const std::string directory =
        checked_install_directory(*this, minecraft_version, minecraft_directory, loader_version)
            .string();
    // The arguments are passed in this order after the jar; the game directory and loader version
    // go in as checked above.
    run_newest_installer(minecraft_version, callback, java, loader_version,
                         {"client", "-dir", directory, "-mcversion", minecraft_version, "-loader",
                          loader_version, "-noprofile", "-snapshot"});
}

}  // namespace rarurarez_idoredur_uri
