/*
 * Tests reading, checking, converting and writing the stored profiles file,
 * launcher_profiles.json, each test in its own temporary folder. Loaded profiles and converted
 * launch options are compared as dumped JSON text, so key order is part of what is checked.
 * Resolving latest-release and latest-snapshot goes through a local HTTP server, with the
 * library's response cache cleared around it. Writing tests compare whole files before and after,
 * with the new profile's key and timestamps masked, so every other byte must survive an addition
 * or a failed one.
 */
#include "rarurarez_idoredur_uri/vanilla_launcher.hpp"

#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/http_server.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "test_paths.hpp"

namespace rarurarez_idoredur_uri {
namespace {

namespace fs = std::filesystem;
using test_support::fixture;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

const char* const kProfilesFixture = "launcher-profiles/launcher_profiles.v3.somebody16.json";

// Builds a profile from any JSON; invalid ones are accepted here and refused only by the functions
// under test.
VanillaLauncherProfile profile(Json json) {
    return VanillaLauncherProfile(std::move(json));
}

// The stored type sets the name: latest-release and latest-snapshot get fixed names and drop the
// stored one. lastVersionId sets the version type: the two latest ids map to their own types, and
// anything else becomes custom with that id as version. javaArgs is split at every single space,
// so two spaces give an empty argument and an empty string gives [""].
TEST(VanillaLauncherTest, LoadsTheStoredProfiles) {
    TempDir dir;
    write_text(dir / "launcher_profiles.json", R"({
        "profiles": {
            "a": {"type": "latest-release", "name": "ignored", "lastVersionId": "latest-release"},
            "b": {"type": "custom", "name": "Own", "lastVersionId": "latest-snapshot",
                  "javaArgs": "-Xmx2G  -Dx", "resolution": {"width": 854, "height": 480}},
            "c": {"type": "latest-snapshot", "lastVersionId": "1.21.1", "javaArgs": "",
                  "gameDir": "/games", "javaDir": "/java/bin/java"}
        }
    })");
    const auto profiles = load_vanilla_launcher_profiles(dir.path());
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(profiles[0].json().dump(),
              R"({"name":"Latest release","versionType":"latest-release","version":null,)"
              R"("gameDirectory":null,"javaExecutable":null,"javaArguments":null,)"
              R"("customResolution":null})");
    EXPECT_EQ(profiles[1].json().dump(),
              R"({"name":"Own","versionType":"latest-snapshot","version":null,)"
              R"("gameDirectory":null,"javaExecutable":null,"javaArguments":["-Xmx2G","","-Dx"],)"
              R"("customResolution":{"height":480,"width":854}})");
    EXPECT_EQ(profiles[2].json().dump(),
              R"({"name":"Latest snapshot","versionType":"custom","version":"1.21.1",)"
              R"("gameDirectory":"/games","javaExecutable":"/java/bin/java","javaArguments":[""],)"
              R"("customResolution":null})");
}

TEST(VanillaLauncherTest, LoadsTheRealFileAndRefusesBrokenOnes) {
    {
        TempDir dir;
        fs::copy_file(fixture(kProfilesFixture), dir / "launcher_profiles.json");
        const auto profiles = load_vanilla_launcher_profiles(dir.path());
        // The real file holds one profile with seven Java arguments; only the first and last are
        // checked.
        ASSERT_EQ(profiles.size(), 1u);
        EXPECT_EQ(profiles[0].name(), "Some Hunters");
        EXPECT_EQ(profiles[0].version(), "1.18.2-40.1.61");
        EXPECT_EQ(profiles[0].gameDirectory(), "C:\\Users\\Filip\\AppData\\Roaming\\.somelauncher");
        const auto arguments = profiles[0].javaArguments().value();
        ASSERT_EQ(arguments.size(), 7u);
        EXPECT_EQ(arguments.front(), "-Xmx8G");
        EXPECT_EQ(arguments.back(), "-XX:G1HeapRegionSize=32M");
    }
    struct Case {
        std::string name;
        std::optional<std::string> content;  // nullopt: no file
        std::function<void(const fs::path&)> load;
    };
    // Shared by every case whose file parses but lacks a needed key.
    const auto missing_key = [](const fs::path& dir) {
        EXPECT_THROW(load_vanilla_launcher_profiles(dir), MissingKeyError);
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt,
         [](const fs::path& dir) {
             EXPECT_THROW(load_vanilla_launcher_profiles(dir), fs::filesystem_error);
         }},
        {"not JSON", "{\"profiles\": {",
         [](const fs::path& dir) {
             EXPECT_THROW(load_vanilla_launcher_profiles(dir), nlohmann::json::parse_error);
         }},
        {"legacy file without types",
         read_text(fixture("launcher-profiles/launcher_profiles.legacy.selsiusrc28.json")),
         missing_key},
        {"no lastVersionId", R"({"profiles": {"a": {"type": "custom", "name": "x"}}})",
         missing_key},
        {"custom without name", R"({"profiles": {"a": {"type": "custom", "lastVersionId": "1"}}})",
         missing_key},
        {"resolution without width",
         R"({"profiles": {"a": {"type": "latest-release", "lastVersionId": "latest-release",
             "resolution": {"height": 1}}}})",
         missing_key},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // nullopt writes nothing, so the load meets a missing file.
        if (c.content) {
            write_text(dir / "launcher_profiles.json", *c.content);
        }
        c.load(dir.path());
    }
}

// Name must be a string, and versionType must be one of the three known values. A custom profile
// needs a non-null version of any type, 7 included. gameDirectory and javaExecutable must be
// strings, and javaArguments an array of strings, empty allowed. customResolution must be an
// object with exactly height and width, both numbers.
TEST(VanillaLauncherTest, ValidatesProfiles) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"name": "a", "versionType": "latest-release"})", true},
        {R"({"name": "a", "versionType": "latest-snapshot", "version": null})", true},
        {R"({"name": "a", "versionType": "custom", "version": "1.21.1"})", true},
        {R"({"name": "a", "versionType": "custom", "version": 7})", true},
        {R"({"name": "a", "versionType": "custom"})", false},
        {R"({"name": "a", "versionType": "custom", "version": null})", false},
        {R"({"versionType": "latest-release"})", false},
        {R"({"name": 5, "versionType": "latest-release"})", false},
        {R"({"name": "a"})", false},
        {R"({"name": "a", "versionType": "release"})", false},
        {R"({"name": "a", "versionType": "latest-release", "gameDirectory": 1})", false},
        {R"({"name": "a", "versionType": "latest-release", "javaExecutable": []})", false},
        {R"({"name": "a", "versionType": "latest-release", "javaArguments": ["-X", 1]})", false},
        {R"({"name": "a", "versionType": "latest-release", "javaArguments": "-Xmx2G"})", false},
        {R"({"name": "a", "versionType": "latest-release", "javaArguments": []})", true},
        {R"({"name": "a", "versionType": "latest-release",
             "customResolution": {"height": 480, "width": 854}})",
         true},
        {R"({"name": "a", "versionType": "latest-release",
             "customResolution": {"height": 480, "width": 854, "depth": 1}})",
         false},
        {R"({"name": "a", "versionType": "latest-release",
             "customResolution": {"height": 480, "width": "854"}})",
         false},
        {R"({"name": "a", "versionType": "latest-release",
             "customResolution": {"height": 480, "depth": 854}})",
         false},
        {R"({"name": "a", "versionType": "latest-release", "customResolution": [480, 854]})",
         false},
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(_is_vanilla_launcher_profile_valid(profile(Json::parse(text))), valid);
    }
}

// The version is not part of the options. customResolution becomes true with width and height as
// strings, and the other fields are renamed.
TEST(VanillaLauncherTest, ConvertsToLaunchOptions) {
    const auto full = profile(Json::parse(R"({"name": "a", "versionType": "custom",
        "version": "1.21.1", "gameDirectory": "/g", "javaExecutable": "/j",
        "javaArguments": ["-Xmx2G"], "customResolution": {"height": 480, "width": 854}})"));
    EXPECT_EQ(vanilla_launcher_profile_to_minecraft_options(full).json().dump(),
              R"({"gameDirectory":"/g","executablePath":"/j","jvmArguments":["-Xmx2G"],)"
              R"("customResolution":true,"resolutionWidth":"854","resolutionHeight":"480"})");

    TempDir dir;
    write_text(dir / "launcher_profiles.json",
               R"({"profiles": {"a": {"type": "custom", "name": "n", "lastVersionId": "1.8.9"}}})");
    const auto loaded = load_vanilla_launcher_profiles(dir.path()).at(0);
    // A loaded profile with only a name and a version sets no option at all, giving an empty
    // object.
    EXPECT_EQ(vanilla_launcher_profile_to_minecraft_options(loaded).json(), Json::object());
    EXPECT_EQ(get_vanilla_launcher_profile_version(loaded), "1.8.9");

    const auto invalid = profile(Json::parse(R"({"name": "a", "versionType": "custom"})"));
    try {
        vanilla_launcher_profile_to_minecraft_options(invalid);
        FAIL() << "no error";
    } catch (const InvalidVanillaLauncherProfile& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid VanillaLauncherProfile");
        EXPECT_EQ(e.profile, invalid);
    }
    EXPECT_THROW(get_vanilla_launcher_profile_version(invalid), InvalidVanillaLauncherProfile);
}

// The cache is cleared before the queries so no earlier manifest answers them, and again after so
// this server's answer is not left for later tests.
TEST(VanillaLauncherTest, ResolvesTheLatestVersionsFromTheManifest) {
    fakes::HttpServer server;
    server.raw().set_keep_alive_max_count(1);  // no idle connection to wait for at the end
    const std::string manifest =
        R"({"latest": {"release": "26.2", "snapshot": "26.3-snapshot-9"}, "versions": []})";
    server.get("/mc/game/version_manifest_v2.json",
               [&](const httplib::Request&, httplib::Response& res) {
                   res.set_content(manifest, "application/json");
               });
    ServiceSettings settings = service_settings();
    settings.vendor_meta = server.url();
    const ScopedServiceSettings scoped(settings);
    test_hooks::clear_requests_response_cache();

    const auto release = profile(Json::parse(R"({"name": "a", "versionType": "latest-release"})"));
    const auto snapshot =
        profile(Json::parse(R"({"name": "a", "versionType": "latest-snapshot"})"));
    EXPECT_EQ(get_vanilla_launcher_profile_version(release), "26.2");
    EXPECT_EQ(get_vanilla_launcher_profile_version(snapshot), "26.3-snapshot-9");
    test_hooks::clear_requests_response_cache();
}

// The written file with the new profile's key and both timestamps replaced by markers.
std::string written_with_markers(const fs::path& file, std::string& key) {
    std::string text = read_text(file);
    // The first key shaped as a version-4 UUID and followed by an object is taken as the new one
    // and handed back through key. Date-times count only with no fraction or with exactly six
    // fraction digits.
    const std::regex key_pattern(
        "\"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})\": \\{");
    std::smatch match;
    EXPECT_TRUE(std::regex_search(text, match, key_pattern));
    key = match[1];
    // The key holds only hex digits and hyphens, so it can serve as a pattern as it stands.
    text = std::regex_replace(text, std::regex(key), "KEY");
    const std::regex time_pattern(R"("\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{6})?")");
    return std::regex_replace(text, time_pattern, "\"TIME\"");
}

// The expected text is the original with the new entry inserted just before profiles closes.
// Indentation, other profiles and settings must therefore come back byte for byte, and non-ASCII
// text is written unescaped. Fields follow a fixed order, with javaArgs joined by single spaces
// and resolution written as height then width.
TEST(VanillaLauncherTest, AddsAProfileKeepingEverythingElse) {
    TempDir dir;
    const std::string original = read_text(fixture(kProfilesFixture));
    write_text(dir / "launcher_profiles.json", original);

    add_vanilla_launcher_profile(
        dir.path(), profile(Json::parse(R"({"versionType": "custom", "name": "Сервер ✓",
            "version": "fabric-loader-0.16.9-1.21.1", "gameDirectory": "/ігри",
            "javaExecutable": "/java", "javaArguments": ["-Xmx2G", "-Dx=1"],
            "customResolution": {"width": 1280, "height": 720}})")));
    std::string key;
    const std::string expected_entry = R"(,
        "KEY": {
            "name": "Сервер ✓",
            "lastVersionId": "fabric-loader-0.16.9-1.21.1",
            "gameDir": "/ігри",
            "javaDir": "/java",
            "javaArgs": "-Xmx2G -Dx=1",
            "resolution": {
                "height": 720,
                "width": 1280
            },
            "created": "TIME",
            "lastUsed": "TIME",
            "type": "custom"
        })";
    // The end of the profiles object, found as its closing brace followed by the settings key.
    const auto insert_at = original.find("\n    },\n    \"settings\"");
    ASSERT_NE(insert_at, std::string::npos);
    std::string expected = original;
    expected.insert(insert_at, expected_entry);
    EXPECT_EQ(written_with_markers(dir / "launcher_profiles.json", key), expected);

    // A second, minimal profile goes last; "latest-release" still gets the type "custom".
    add_vanilla_launcher_profile(
        dir.path(), profile(Json::parse(R"({"name": "New", "versionType": "latest-release"})")));
    const Json document = Json::parse(read_text(dir / "launcher_profiles.json"));
    // Three profiles now, and the last has a key different from the first addition's. It holds
    // only name, lastVersionId, the two timestamps and type.
    ASSERT_EQ(document["profiles"].size(), 3u);
    const auto last = std::prev(document["profiles"].end());
    EXPECT_NE(last.key(), key);
    EXPECT_EQ(last->dump(), R"({"name":"New","lastVersionId":"latest-release","created":)" +
                                (*last)["created"].dump() + R"(,"lastUsed":)" +
                                (*last)["lastUsed"].dump() + R"(,"type":"custom"})");
    EXPECT_EQ(document["settings"], Json::parse(original)["settings"]);
}

TEST(VanillaLauncherTest, AFailedAdditionLeavesTheFileAsItWas) {
    TempDir dir;
    const auto valid = profile(Json::parse(R"({"name": "a", "versionType": "latest-release"})"));
    // No file: the read fails and nothing is created.
    EXPECT_THROW(add_vanilla_launcher_profile(dir.path(), valid), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(dir / "launcher_profiles.json"));

    const std::string original = read_text(fixture(kProfilesFixture));
    write_text(dir / "launcher_profiles.json", original);
    EXPECT_THROW(add_vanilla_launcher_profile(
                     dir.path(), profile(Json::parse(R"({"name": "a", "versionType": "custom"})"))),
                 InvalidVanillaLauncherProfile);
    // A name that has no JSON text (broken UTF-8) must not leave a half-written file.
    EXPECT_ANY_THROW(add_vanilla_launcher_profile(
        dir.path(), profile(Json{{"name", "bad \xff"}, {"versionType", "latest-release"}})));
    // After both refused additions, the file matches the original and the folder holds it alone,
    // so no extra file stays behind.
    EXPECT_EQ(read_text(dir / "launcher_profiles.json"), original);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The empty file uses four-space indentation and version 3.
TEST(VanillaLauncherTest, CreatesTheEmptyFile) {
    const std::string empty =
        "{\n    \"profiles\": {},\n    \"settings\": {},\n    \"version\": 3\n}";
    TempDir dir;
    const fs::path file = dir / "launcher_profiles.json";
    EXPECT_FALSE(do_vanilla_launcher_profiles_exists(dir.path()));
    ensure_vanilla_launcher_profiles_exists(dir.path());
    EXPECT_EQ(read_text(file), empty);

    write_text(file, read_text(fixture(kProfilesFixture)));
    // ensure writes only when the file is absent, while create_empty overwrites an existing one.
    ensure_vanilla_launcher_profiles_exists(dir.path());
    EXPECT_EQ(read_text(file), read_text(fixture(kProfilesFixture)));
    create_empty_vanilla_launcher_profiles_file(dir.path());
    EXPECT_EQ(read_text(file), empty);
    EXPECT_TRUE(load_vanilla_launcher_profiles(dir.path()).empty());

    TempDir other;
    // A folder with the profiles file's name does not count as the file.
    fs::create_directory(other / "launcher_profiles.json");
    EXPECT_FALSE(do_vanilla_launcher_profiles_exists(other.path()));
}

}  // namespace
}  // namespace rarurarez_idoredur_uri
