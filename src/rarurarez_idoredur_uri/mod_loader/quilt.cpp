#include "rarurarez_idoredur_uri/mod_loader/quilt.hpp"

#include "rarurarez_idoredur_uri/service_settings.hpp"

namespace rarurarez_idoredur_uri {

Quilt::Quilt() {
    const ServiceSettings settings = service_settings();
    _maven_url = settings.quilt_maven + "/repository/release/org/quiltmc/quilt-installer";
    _game_url = settings.quilt_meta + "/v3/versions/game";
    _loader_url = settings.quilt_meta + "/v3/versions/loader";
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
    run_newest_installer(minecraft_version, callback, java, loader_version,
                         {"install", "client", minecraft_version, loader_version,
                          "--install-dir=" + minecraft_directory, "--no-profile"});
}

}  // namespace rarurarez_idoredur_uri
