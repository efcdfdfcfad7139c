/*
 * Tests how Deployment gets its service addresses and launch settings, first from built-in
 * defaults and then from VARDEEN_* environment variables, and how apply_to_library copies them
 * into the library's global ServiceSettings. Each address check walks k_rows, whose member
 * pointers tie one variable to the matching field on both sides, so a single loop covers every
 * address. ScopedEnvironment sets those variables for one test and unsets them when it ends.
 * ScopedServiceSettings holds the library's settings for the length of a test, so values pushed by
 * apply_to_library can be read back and checked against what was there before.
 */
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "vardeen/deployment.hpp"

namespace {

namespace fs = std::filesystem;
using rarurarez_idoredur_uri::ScopedServiceSettings;
using rarurarez_idoredur_uri::ServiceSettings;
using vardeen::Deployment;

// Used through `.*`, so the same comparison can read the Deployment field and the ServiceSettings
// field named by one row.
struct Row {
    const char* variable;
    std::string Deployment::*own;
    std::string ServiceSettings::*library;
};

// The row's index decides its loopback port, and row 0 (vendor_meta) is the address the version
// manifest URL is checked against. Moving that row would change what the manifest check tests.
const std::vector<Row> k_rows = {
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

// A distinct loopback address per row, given with a trailing "/" that must not survive.
std::string loopback(std::size_t index) {
    return "http://127.0.0.1:" + std::to_string(9000 + index);
}

// Sets every row's variable (and the CA bundle's) for one test; unsets them afterwards.
class ScopedEnvironment {
  public:
    // With empty=true every variable is set to "", which checks that an empty value counts as
    // unset. Otherwise row i gets loopback(i) + "/". The overwrite flag 1 replaces any value
    // already in the process environment.
    explicit ScopedEnvironment(bool empty) {
        for (std::size_t i = 0; i < k_rows.size(); ++i) {
            ::setenv(k_rows[i].variable, empty ? "" : (loopback(i) + "/").c_str(), 1);
        }
        ::setenv("VARDEEN_CA_BUNDLE", empty ? "" : "/tmp/loopback-ca.pem", 1);
    }
    // The variables are unset, not put back, so later from_environment calls in the same process
    // see them as absent.
    ~ScopedEnvironment() {
        for (const Row& row : k_rows) {
            ::unsetenv(row.variable);
        }
        ::unsetenv("VARDEEN_CA_BUNDLE");
    }
    // Copying is deleted so that only one object's destructor unsets the variables.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
};

// A default-constructed ServiceSettings stands for the library's own addresses. Every Deployment
// default must equal it field for field and must use https.
TEST(DeploymentLibraryAddresses, DefaultsAreTheLibrarysOwn) {
    const ServiceSettings library;
    const Deployment defaults = Deployment::defaults();
    for (const Row& row : k_rows) {
        // The variable name is streamed into the failure message, so a failure shows which of the
        // 15 addresses differs.
        EXPECT_EQ(defaults.*row.own, library.*row.library) << row.variable;
        EXPECT_TRUE((defaults.*row.own).starts_with("https://")) << row.variable;
    }
    EXPECT_EQ(defaults.ca_bundle, std::nullopt);

    // An empty value counts as not set.
    const ScopedEnvironment environment(/*empty=*/true);
    const Deployment unset = Deployment::from_environment();
    for (const Row& row : k_rows) {
        EXPECT_EQ(unset.*row.own, library.*row.library) << row.variable;
    }
    EXPECT_EQ(unset.ca_bundle, std::nullopt);
}

TEST(DeploymentLibraryAddresses, OverridesReachTheLibrary) {
    // The timeout and CA bundle here differ from anything the deployment sets. That lets the
    // checks below tell which fields apply_to_library overwrites and which it leaves alone.
    ServiceSettings before;
    before.read_timeout = std::chrono::milliseconds(1234);
    before.ca_bundle = fs::path("/stale/ca.pem");
    // The read_timeout check further down holds only if `before` is the library's active settings
    // while `restore` lives.
    const ScopedServiceSettings restore(before);

    const ScopedEnvironment environment(/*empty=*/false);
    const Deployment overridden = Deployment::from_environment();
    // The library's settings are read back after this, as a value, to see what apply_to_library
    // changed.
    vardeen::apply_to_library(overridden);
    const ServiceSettings applied = rarurarez_idoredur_uri::service_settings();

    for (std::size_t i = 0; i < k_rows.size(); ++i) {
        EXPECT_EQ(overridden.*k_rows[i].own, loopback(i)) << k_rows[i].variable;
        EXPECT_EQ(applied.*k_rows[i].library, loopback(i)) << k_rows[i].variable;
    }
    EXPECT_EQ(overridden.ca_bundle, fs::path("/tmp/loopback-ca.pem"));
    EXPECT_EQ(applied.ca_bundle, fs::path("/tmp/loopback-ca.pem"));
    EXPECT_TRUE(applied.version_manifest_url().starts_with(loopback(0) + "/mc/"));
    // What the deployment does not carry stays the library's.
    EXPECT_EQ(applied.read_timeout, std::chrono::milliseconds(1234));
    // No row carries the relying party, so it must stay as it was in `before`.
    EXPECT_EQ(applied.game_services_relying_party, before.game_services_relying_party);

    // Without a bundle of its own the deployment puts the library back on the system's store.
    vardeen::apply_to_library(Deployment::defaults());
    // A deployment whose ca_bundle is nullopt must clear "/tmp/loopback-ca.pem" from the library
    // rather than keep it.
    EXPECT_EQ(rarurarez_idoredur_uri::service_settings().ca_bundle, std::nullopt);
}

}  // namespace

namespace {

TEST(DeploymentLaunchSettings, DefaultsAndOverrides) {
    const Deployment defaults = Deployment::defaults();
    // The built-in fallback session token is expected to be 13 characters long.
    EXPECT_EQ(defaults.fallback_session_token.size(), 13u);
    EXPECT_EQ(defaults.fallback_java_url, defaults.api_base + "/java/jre21.zip");
    EXPECT_TRUE(defaults.api_base.starts_with("https://" + defaults.default_server_ip + "/"));
    EXPECT_TRUE(defaults.status_service.starts_with("https://"));

    const struct {
        const char* variable;
        std::string Deployment::*own;
        const char* value;
        const char* expected;
    } rows[] = {
        {"VARDEEN_DEFAULT_SERVER_IP", &Deployment::default_server_ip, "127.0.0.1:25565",
         "127.0.0.1:25565"},
        {"VARDEEN_FALLBACK_SESSION_TOKEN", &Deployment::fallback_session_token, "t0k3n", "t0k3n"},
        {"VARDEEN_FALLBACK_JAVA_URL", &Deployment::fallback_java_url, "http://127.0.0.1:1/j.zip/",
         "http://127.0.0.1:1/j.zip"},
        {"VARDEEN_SIGNING_KEY", &Deployment::signing_public_key, "a2V5", "a2V5"},
        {"VARDEEN_STATUS_SERVICE", &Deployment::status_service, "http://127.0.0.1:2/",
         "http://127.0.0.1:2"},
        {"VARDEEN_COMMUNITY_SERVER", &Deployment::community_server, "play.example", "play.example"},
        {"VARDEEN_SERVER_LABEL", &Deployment::server_label, "Play here", "Play here"},
    };
    for (const auto& row : rows) {
        ::setenv(row.variable, row.value, 1);
    }
    // All seven variables are set before this single read. Each one is unset as its field is
    // checked.
    const Deployment overridden = Deployment::from_environment();
    for (const auto& row : rows) {
        ::unsetenv(row.variable);
        EXPECT_EQ(overridden.*row.own, row.expected) << row.variable;
    }
}

// The bound of the launcher's own downloads: a positive whole number of bytes, else the default.
TEST(DeploymentLaunchSettings, MaxDownloadSize) {
    // "0" and "-1" are not positive, "1e9" is not written as plain digits, and "" counts as unset,
    // so each of these gives the default. Only "65536" is taken as given.
    EXPECT_EQ(Deployment::defaults().max_download_size, vardeen::kDefaultMaxDownloadSize);
    const struct {
        const char* value;
        std::uint64_t expected;
    } rows[] = {
        {"65536", 65536},
        {"0", vardeen::kDefaultMaxDownloadSize},
        {"-1", vardeen::kDefaultMaxDownloadSize},
        {"1e9", vardeen::kDefaultMaxDownloadSize},
        {"", vardeen::kDefaultMaxDownloadSize},
    };
    for (const auto& row : rows) {
        ::setenv("VARDEEN_MAX_DOWNLOAD_SIZE", row.value, 1);
        // The same variable is overwritten on each pass and unset once after the loop.
        EXPECT_EQ(Deployment::from_environment().max_download_size, row.expected) << row.value;
    }
    ::unsetenv("VARDEEN_MAX_DOWNLOAD_SIZE");
}

}  // namespace
