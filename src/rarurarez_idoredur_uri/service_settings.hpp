#pragma once
// The outside services the game library talks to. The defaults are the real public addresses;
// the launcher's deployment settings and the tests replace them at run time (tests point them
// at loopback servers). Base addresses carry scheme and host (and port), never a trailing "/".

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace rarurarez_idoredur_uri {

struct ServiceSettings {
    // The game vendor's metadata host: version manifest and the Java runtime list.
    std::string vendor_meta = "https://piston-meta.mojang.com";
    // The game vendor's library repository (Maven layout).
    std::string vendor_libraries = "https://libraries.minecraft.net";
    // The game vendor's asset object store.
    std::string vendor_assets = "https://resources.download.minecraft.net";
    // The game vendor's launcher-content host (news and patch notes).
    std::string vendor_news = "https://launchercontent.mojang.com";

    std::string fabric_meta = "https://meta.fabricmc.net";
    std::string fabric_maven = "https://maven.fabricmc.net";
    std::string quilt_meta = "https://meta.quiltmc.org";
    std::string quilt_maven = "https://maven.quiltmc.org";
    std::string forge_maven = "https://maven.minecraftforge.net";
    std::string neoforge_maven = "https://maven.neoforged.net";

    // Microsoft sign-in chain.
    std::string microsoft_identity = "https://login.microsoftonline.com";
    std::string microsoft_live = "https://login.live.com";
    std::string xbox_user_auth = "https://user.auth.xboxlive.com";
    std::string xbox_relying_party = "http://auth.xboxlive.com";
    std::string xsts_auth = "https://xsts.auth.xboxlive.com";
    std::string game_services = "https://api.minecraftservices.com";
    std::string game_services_relying_party = "rp://api.minecraftservices.com/";

    // CA bundle for TLS verification; none means the system's store.
    std::optional<std::filesystem::path> ca_bundle;

    // Finite waits so that a stalled server can never hang an install: establishing a
    // connection, and each wait for data (not the whole transfer).
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds read_timeout{std::chrono::seconds(30)};

    // The vendor's version manifest.
    std::string version_manifest_url() const;
    // The vendor's Java runtime list, served by the metadata host.
    std::string runtime_list_url() const;
};

// A copy of the current settings (safe from any thread).
ServiceSettings service_settings();

// Replaces the settings for the whole process.
void set_service_settings(ServiceSettings settings);

// RAII form for tests: restores the previous settings.
class ScopedServiceSettings {
  public:
    explicit ScopedServiceSettings(ServiceSettings settings);
    ~ScopedServiceSettings();
    ScopedServiceSettings(const ScopedServiceSettings&) = delete;
    ScopedServiceSettings& operator=(const ScopedServiceSettings&) = delete;

  private:
    ServiceSettings previous_;
};

}  // namespace rarurarez_idoredur_uri
