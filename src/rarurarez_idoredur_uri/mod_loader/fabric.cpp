#include "rarurarez_idoredur_uri/mod_loader/fabric.hpp"

#include "rarurarez_idoredur_uri/service_settings.hpp"

namespace rarurarez_idoredur_uri {

Fabric::Fabric() {
    const ServiceSettings settings = service_settings();
    _maven_url = settings.fabric_maven + "/net/fabricmc/fabric-installer";
    _game_url = settings.fabric_meta + "/v2/versions/game";
    _loader_url = settings.fabric_meta + "/v2/versions/loader";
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
    run_newest_installer(minecraft_version, callback, java, loader_version,
                         {"client", "-dir", minecraft_directory, "-mcversion", minecraft_version,
                          "-loader", loader_version, "-noprofile", "-snapshot"});
}

}  // namespace rarurarez_idoredur_uri
