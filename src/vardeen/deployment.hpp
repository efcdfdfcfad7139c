#pragma once
// Every outside address of the launcher in one place. The defaults are the real public addresses;
// each can be replaced at run time through an environment variable (tests and the demo point
// them at loopback servers). The game library's addresses default to the library's own
// defaults, so each is written down once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/http.hpp"

namespace vardeen {

// The most a download the launcher makes for itself may bring (the mods' and shader packs'
// files, the fallback Java archive): 1 GiB, as for the self-update. Far above any file of the
// catalogues or a Java runtime, far below what would fill a disk.
inline constexpr std::uint64_t kDefaultMaxDownloadSize = std::uint64_t{1} << 30;

namespace detail {
// The game library's built-in settings (never the current ones).
const rarurarez_idoredur_uri::ServiceSettings& library_defaults();
}  // namespace detail

// Base addresses carry scheme and host (and port, or the backend's path), never a trailing "/";
// overrides lose any trailing "/".
struct Deployment {
    // The backend's base address: scheme, site host and "/vardeen".
    // Override: VARDEEN_API_BASE (a whole base address, e.g. http://127.0.0.1:8080/vardeen).
    std::string api_base;
    // PEM bundle of the certificate authorities every HTTPS session (the launcher's and the
    // library's) trusts; none means the system's store. Override: VARDEEN_CA_BUNDLE.
    std::optional<std::filesystem::path> ca_bundle;

    // Game vendor: metadata host (version manifest, runtime list), library repository, asset
    // store, launcher content (news). Overrides: VARDEEN_VENDOR_META, VARDEEN_VENDOR_LIBRARIES,
    // VARDEEN_VENDOR_ASSETS, VARDEEN_VENDOR_NEWS.
    std::string vendor_meta = detail::library_defaults().vendor_meta;
    std::string vendor_libraries = detail::library_defaults().vendor_libraries;
    std::string vendor_assets = detail::library_defaults().vendor_assets;
    std::string vendor_news = detail::library_defaults().vendor_news;

    // Mod loaders. Overrides: VARDEEN_FABRIC_META, VARDEEN_FABRIC_MAVEN, VARDEEN_QUILT_META,
    // VARDEEN_QUILT_MAVEN, VARDEEN_FORGE_MAVEN, VARDEEN_NEOFORGE_MAVEN.
    std::string fabric_meta = detail::library_defaults().fabric_meta;
    std::string fabric_maven = detail::library_defaults().fabric_maven;
    std::string quilt_meta = detail::library_defaults().quilt_meta;
    std::string quilt_maven = detail::library_defaults().quilt_maven;
    std::string forge_maven = detail::library_defaults().forge_maven;
    std::string neoforge_maven = detail::library_defaults().neoforge_maven;

    // Microsoft sign-in chain. Overrides: VARDEEN_MICROSOFT_IDENTITY, VARDEEN_MICROSOFT_LIVE,
    // VARDEEN_XBOX_USER_AUTH, VARDEEN_XSTS_AUTH, VARDEEN_GAME_SERVICES. The relying-party names
    // sent to those services are identifiers, not addresses, and stay the library's.
    std::string microsoft_identity = detail::library_defaults().microsoft_identity;
    std::string microsoft_live = detail::library_defaults().microsoft_live;
    std::string xbox_user_auth = detail::library_defaults().xbox_user_auth;
    std::string xsts_auth = detail::library_defaults().xsts_auth;
    std::string game_services = detail::library_defaults().game_services;

    // Launch defaults. The game server joined when the launch parameters name none
    // (VARDEEN_DEFAULT_SERVER_IP; default the backend's site host).
    std::string default_server_ip{};
    // The session token used when the launch parameters carry none. A credential: it is never
    // written to a log, a diagnostic, an error text or game.log (VARDEEN_FALLBACK_SESSION_TOKEN).
    std::string fallback_session_token = "vardeen-guest";
    // The fallback Java runtime archive, a separate address on the backend's site host
    // (VARDEEN_FALLBACK_JAVA_URL). Its detached signature is published at the same address
    // followed by ".sig".
    std::string fallback_java_url{};
    // The deployment's Ed25519 public key: Base64 of the 32 raw bytes (VARDEEN_SIGNING_KEY).
    // Every program the launcher downloads for itself must carry a signature made with its
    // private half; an empty key accepts nothing.
    std::string signing_public_key{};
    // The bound of the launcher's own downloads, in bytes: a body past it, or an announced
    // length above it, is refused (VARDEEN_MAX_DOWNLOAD_SIZE; a value that is not a positive
    // whole number is ignored).
    std::uint64_t max_download_size = kDefaultMaxDownloadSize;

    // Server status: the outside service asked at "/v2/status/java/<address>"
    // (VARDEEN_STATUS_SERVICE), the community server's address it is asked about
    // (VARDEEN_COMMUNITY_SERVER) and the server label text of the main window
    // (VARDEEN_SERVER_LABEL).
    std::string status_service = "https://api.mcstatus.io";
    std::string community_server{};
    std::string server_label{};

    // The built-in addresses, untouched by the environment.
    static Deployment defaults();
    // The defaults with every override from the environment applied (an empty value counts as
    // not given).
    static Deployment from_environment();

    // Options for a new HTTP session that talks to these addresses.
    support::http::SessionOptions session_options() const;
};

// The process-wide settings, read from the environment on first use.
const Deployment& deployment();

// Points the game library at the deployment's addresses and CA bundle; the library's own
// time-outs and relying-party names are kept. Call once at start-up, before any request.
void apply_to_library(const Deployment& settings);

}  // namespace vardeen
