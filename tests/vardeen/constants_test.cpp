/*
 * Tests resolve_app_folder, which follows the install_path in the config.json next to the
 * executable to another data folder, and Deployment, whose API base and CA bundle come from
 * built-in defaults or from environment variables. The redirect is followed at most one step, and
 * only when it names an existing directory. A last component of "bin" in any case stands for its
 * parent. Anything unusable leaves the executable's own folder.
 */
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_paths.hpp"
#include "vardeen/constants.hpp"
#include "vardeen/deployment.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_text;

// install_path takes any JSON value, so the tests can try null and numbers as well as strings.
std::string config_with_install_path(const nlohmann::json& value) {
    return nlohmann::json{{"nickname", "Steve"}, {"install_path", value}}.dump();
}

// Data-folder resolution for an executable in <tmp>/exe; the folders <tmp>/Games/Vardeen,
// <tmp>/Games/bin and the file <tmp>/file.txt exist.
TEST(ResolveAppFolder, FollowsOneExistingRedirect) {
    const TempDir tmp;
    const fs::path exe = tmp / "exe";
    fs::create_directories(exe);
    fs::create_directories(tmp / "Games" / "Vardeen");
    fs::create_directories(tmp / "Games" / "bin");
    write_text(tmp / "file.txt", "x");
    const std::string root = tmp.path().string();
    const std::string vardeen = root + "/Games/Vardeen";

    struct Case {
        const char* name;
        std::optional<std::string> config;  // nullopt: no config.json beside the executable
        std::string expected;
    };
    // Expected outcomes: with a "bin" ending, the parent must exist; "bin" alone has no parent; a
    // trailing separator leaves an empty last component, so the path is kept as written; paths are
    // never normalised. An embedded NUL, a non-string, a missing target, a file target, or a file
    // that is not one valid JSON object all fall back to exe.
    const Case cases[] = {
        {"no file", std::nullopt, exe.string()},
        {"bin stands for its parent", config_with_install_path(vardeen + "/bin"), vardeen},
        {"BIN in any case", config_with_install_path(vardeen + "/BIN"), vardeen},
        {"Bin in any case", config_with_install_path(vardeen + "/Bin"), vardeen},
        {"backslash separates too", config_with_install_path(vardeen + "\\bin"), vardeen},
        {"trailing separator: empty last component", config_with_install_path(root + "/Games/bin/"),
         root + "/Games/bin/"},
        {"kept unnormalised", config_with_install_path(root + "/Games/../Games/Vardeen"),
         root + "/Games/../Games/Vardeen"},
        {"bin alone has no parent", config_with_install_path("bin"), exe.string()},
        {"missing parent of bin", config_with_install_path(root + "/Nowhere/bin"), exe.string()},
        {"empty", config_with_install_path(""), exe.string()},
        {"null", config_with_install_path(nullptr), exe.string()},
        {"number", config_with_install_path(5), exe.string()},
        {"missing folder", config_with_install_path(root + "/Nowhere"), exe.string()},
        {"a file", config_with_install_path(root + "/file.txt"), exe.string()},
        {"NUL inside", config_with_install_path(vardeen + std::string(1, '\0') + "/x"),
         exe.string()},
        {"key absent", R"({"nickname": "Steve"})", exe.string()},
        {"no valid JSON", "{\"install_path\": ", exe.string()},
        {"a JSON array", "[\"" + vardeen + "\"]", exe.string()},
        {"invalid UTF-8", "{\"install_path\": \"" + vardeen + "\xff\"}", exe.string()},
    };
    for (const auto& c : cases) {
        // remove_all clears the previous case's file and is no error when nothing is there.
        fs::remove_all(exe / "config.json");
        if (c.config) {
            write_text(exe / "config.json", *c.config);
        }
        EXPECT_EQ(vardeen::resolve_app_folder(exe).string(), c.expected) << c.name;
    }
}

// A directory where config.json would be counts as no file, not as an error.
TEST(ResolveAppFolder, IgnoresAnUnreadableCandidate) {
    const TempDir tmp;
    fs::create_directories(tmp / "config.json");
    EXPECT_EQ(vardeen::resolve_app_folder(tmp.path()), tmp.path());
}

// The file in b that points on to c is never read: the result stops at b.
TEST(ResolveAppFolder, MakesOneStepOnly) {
    const TempDir tmp;
    fs::create_directories(tmp / "a");
    fs::create_directories(tmp / "b");
    fs::create_directories(tmp / "c");
    write_text(tmp / "a" / "config.json", config_with_install_path((tmp / "b").string()));
    write_text(tmp / "b" / "config.json", config_with_install_path((tmp / "c").string()));
    EXPECT_EQ(vardeen::resolve_app_folder(tmp / "a"), tmp / "b");
}

// The game runs in the data folder and its class path names files there: a relative redirect
// is fixed against the working folder the start checked it in.
TEST(ResolveAppFolder, FixesARelativeRedirectAgainstTheWorkingFolder) {
    const TempDir tmp;
    fs::create_directories(tmp / "exe");
    fs::create_directories(tmp / "work" / "data");
    write_text(tmp / "exe" / "config.json", config_with_install_path("data"));
    const auto previous = fs::current_path();
    // From tmp/work, "data" names an existing folder, so the result is made absolute. From
    // tmp/exe, tmp/exe/data does not exist, so the executable's folder is kept.
    fs::current_path(tmp / "work");
    const auto resolved = vardeen::resolve_app_folder(tmp / "exe");
    fs::current_path(tmp / "exe");
    const auto resolved_elsewhere = vardeen::resolve_app_folder(tmp / "exe");
    fs::current_path(previous);
    EXPECT_TRUE(resolved.is_absolute()) << resolved;
    EXPECT_TRUE(fs::equivalent(resolved, tmp / "work" / "data"));
    EXPECT_EQ(resolved_elsewhere, tmp / "exe");
}

// The defaults use https, end in "/vardeen" and set no CA bundle. A trailing slash in the override
// is dropped, and the bundle reaches the session options. Empty variables count as unset. Both
// variables are unset before the last checks, so later tests see the defaults.
TEST(Deployment, DefaultsAndEnvironmentOverrides) {
    const auto defaults = vardeen::Deployment::defaults();
    EXPECT_TRUE(defaults.api_base.starts_with("https://")) << defaults.api_base;
    EXPECT_TRUE(defaults.api_base.ends_with("/vardeen")) << defaults.api_base;
    EXPECT_EQ(defaults.ca_bundle, std::nullopt);

    ::setenv("VARDEEN_API_BASE", "http://127.0.0.1:8080/vardeen/", 1);
    ::setenv("VARDEEN_CA_BUNDLE", "/tmp/ca.pem", 1);
    const auto overridden = vardeen::Deployment::from_environment();
    EXPECT_EQ(overridden.api_base, "http://127.0.0.1:8080/vardeen");
    EXPECT_EQ(overridden.session_options().ca_bundle, fs::path("/tmp/ca.pem"));

    ::setenv("VARDEEN_API_BASE", "", 1);
    ::setenv("VARDEEN_CA_BUNDLE", "", 1);
    const auto empty = vardeen::Deployment::from_environment();
    ::unsetenv("VARDEEN_API_BASE");
    ::unsetenv("VARDEEN_CA_BUNDLE");
    EXPECT_EQ(empty.api_base, defaults.api_base);
    EXPECT_EQ(empty.ca_bundle, std::nullopt);
}

}  // namespace
