/*
 * Builds the launcher's process-wide Deployment. defaults() derives the backend base, the fallback
 * Java address, the default server, the community server and the server label from the build's
 * backend host, and from_environment() then lays each non-empty environment variable over those
 * values. Three tables pair variable names with member pointers, so one loop per table applies its
 * overrides. The library table also names the matching ServiceSettings member, which
 * apply_to_library uses to copy those addresses into the game library's current settings.
 * deployment() reads the environment only once, on its first call.
 */
#include "vardeen/deployment.hpp"

#include <charconv>
#include <utility>

#include "platform/os.hpp"

#ifndef VARDEEN_BACKEND_HOST
#error "VARDEEN_BACKEND_HOST must name the backend's site host"
#endif
#ifndef VARDEEN_SIGNING_PUBLIC_KEY
// Without a build-time key, the default key is empty, and only VARDEEN_SIGNING_KEY can supply one
// at run time.
#define VARDEEN_SIGNING_PUBLIC_KEY ""
#endif

namespace vardeen {
namespace {

using rarurarez_idoredur_uri::ServiceSettings;

// A variable set to nothing counts as unset, so the default stays instead of being blanked.
std::optional<std::string> non_empty_env(const char* name) {
    auto value = platform::get_env(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return value;
}

// A positive whole number of bytes; none for anything else.
std::optional<std::uint64_t> byte_count(const std::string& text) {
    // from_chars for an unsigned type takes bare digits only, so "+10", "-5", " 10", "1GiB", "0"
    // and anything above the uint64 range all give none, while "1048576" gives 1048576.
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0) {
        return std::nullopt;
    }
    return value;
}

std::string without_trailing_slashes(std::string address) {
    while (!address.empty() && address.back() == '/') {
        address.pop_back();
    }
    return address;
}

// One overridable address: its variable, where it lives in the deployment and in the library.
struct Address {
    const char* variable;
    // Member pointers let one loop read or write the same field of any Deployment or
    // ServiceSettings.
    std::string Deployment::*own;
    std::string ServiceSettings::*library;
};

// The backend base is not here: the library never talks to the backend.
constexpr Address k_library_addresses[] = {
    {"VARDEEN_VENDOR_META", &Deployment::vendor_meta, &ServiceSettings::vendor_meta},
    {"VARDEEN_VENDOR_LIBRARIES", &Deployment::vendor_libraries, &ServiceSettings::vendor_libraries},
    {"VARDEEN_VENDOR_ASSETS", &Deployment::vendor_assets, &ServiceSettings::vendor_assets},
    {"VARDEEN_VENDOR_NEWS", &Deployment::vendor_news, &ServiceSettings::vendor_news},
    {"VARDEEN_FABRIC_META", &Deployment::fabric_meta, &ServiceSettings::fabric_meta},
    {"VARDEEN_FABRIC_MAVEN", &Deployment::fabric_maven, &ServiceSettings::fabric_maven},
    {"VARDEEN_QUILT_META", &Deployment::quilt_meta, &ServiceSettings::quilt_meta},
    {"VARDEEN_QUILT_MAVEN", &Deployment::quilt_maven, &ServiceSettings::quilt_maven},
    {"VARDEEN_FORGE_MAVEN", &Deployment::forge_maven, &ServiceSettings::forge_maven},
    {"VARDEEN_NEOFORGE_MAVEN", &Deployment::neoforge_maven, &ServiceSettings::neoforge_maven},
    {"VARDEEN_MICROSOFT_IDENTITY", &Deployment::microsoft_identity,
     &ServiceSettings::microsoft_identity},
    {"VARDEEN_MICROSOFT_LIVE", &Deployment::microsoft_live, &ServiceSettings::microsoft_live},
    {"VARDEEN_XBOX_USER_AUTH", &Deployment::xbox_user_auth, &ServiceSettings::xbox_user_auth},
    {"VARDEEN_XSTS_AUTH", &Deployment::xsts_auth, &ServiceSettings::xsts_auth},
    {"VARDEEN_GAME_SERVICES", &Deployment::game_services, &ServiceSettings::game_services},
};

// Plain settings (texts, not addresses): taken as given.
struct Setting {
    const char* variable;
    std::string Deployment::*own;
};

// These values are stored exactly as given, with no slash trimming, so surrounding spaces or
// slashes stay.
constexpr Setting k_settings[] = {
    {"VARDEEN_DEFAULT_SERVER_IP", &Deployment::default_server_ip},
    {"VARDEEN_FALLBACK_SESSION_TOKEN", &Deployment::fallback_session_token},
    {"VARDEEN_SIGNING_KEY", &Deployment::signing_public_key},
    {"VARDEEN_COMMUNITY_SERVER", &Deployment::community_server},
    {"VARDEEN_SERVER_LABEL", &Deployment::server_label},
};

// Addresses of the launcher's own (not the library's).
constexpr Setting k_own_addresses[] = {
    {"VARDEEN_FALLBACK_JAVA_URL", &Deployment::fallback_java_url},
    {"VARDEEN_STATUS_SERVICE", &Deployment::status_service},
};

}  // namespace

namespace detail {

// A default-constructed ServiceSettings, built on the first call with thread-safe static
// initialisation. The Deployment member initialisers copy their library addresses from it.
const ServiceSettings& library_defaults() {
    static const ServiceSettings defaults;
    return defaults;
}

}  // namespace detail

Deployment Deployment::defaults() {
    Deployment result;
    const std::string host = VARDEEN_BACKEND_HOST;
    result.api_base = "https://" + host + "/vardeen";
    result.fallback_java_url = "https://" + host + "/vardeen/java/jre21.zip";
    result.default_server_ip = host;
    result.community_server = host;
    result.server_label = host;
    result.signing_public_key = VARDEEN_SIGNING_PUBLIC_KEY;
    return result;
}

// The three tables touch disjoint members, so the order of the loops does not matter. Only the
// addresses lose trailing slashes, and the CA bundle path is taken as given.
Deployment Deployment::from_environment() {
    Deployment result = defaults();
    if (auto base = non_empty_env("VARDEEN_API_BASE")) {
        // Every backend address is the base plus a path starting with "/".
        result.api_base = without_trailing_slashes(*base);
    }
    if (auto bundle = non_empty_env("VARDEEN_CA_BUNDLE")) {
        result.ca_bundle = std::filesystem::path(*bundle);
    }
    for (const Address& address : k_library_addresses) {
        if (auto value = non_empty_env(address.variable)) {
            // The library appends paths that start with "/".
            result.*address.own = without_trailing_slashes(*value);
        }
    }
    // The launcher's own addresses are trimmed like the library's, unlike the plain settings
    // below.
    for (const Setting& address : k_own_addresses) {
        if (auto value = non_empty_env(address.variable)) {
            result.*address.own = without_trailing_slashes(*value);
        }
    }
    for (const Setting& setting : k_settings) {
        if (auto value = non_empty_env(setting.variable)) {
            result.*setting.own = *value;
        }
    }
    // A value that is not a positive whole number keeps the default, so "0" or "1GiB" leaves
    // 1073741824.
    if (auto value = non_empty_env("VARDEEN_MAX_DOWNLOAD_SIZE")) {
        result.max_download_size = byte_count(*value).value_or(result.max_download_size);
    }
    return result;
}

// Only the CA bundle is carried over; every other session option keeps its SessionOptions default.
support::http::SessionOptions Deployment::session_options() const {
    support::http::SessionOptions options;
    options.ca_bundle = ca_bundle;
    return options;
}

// The environment is read on the first call only, so later changes to the variables are not seen.
const Deployment& deployment() {
    static const Deployment instance = Deployment::from_environment();
    return instance;
}

// Starts from the library's current settings rather than its built-in defaults, then overwrites
// the fifteen addresses and the CA bundle, so any other field already set is kept.
void apply_to_library(const Deployment& settings) {
    ServiceSettings library = rarurarez_idoredur_uri::service_settings();
    for (const Address& address : k_library_addresses) {
        library.*address.library = settings.*address.own;
    }
    library.ca_bundle = settings.ca_bundle;
    rarurarez_idoredur_uri::set_service_settings(std::move(library));
}

}  // namespace vardeen
