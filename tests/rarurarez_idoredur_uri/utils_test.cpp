// The library's utilities: game directory, version lists, Java executable and checks.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"
#include "library_test_support.hpp"
#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/rarurarez_idoredur_uri.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/json.hpp"
#include "test_paths.hpp"

namespace {

using namespace rarurarez_idoredur_uri;
namespace fs = std::filesystem;
using library_test::facts;
using library_test::install_document;

// Sets (or, with nullopt, removes) environment variables until destroyed.
class ScopedEnv {
  public:
    // Each variable's current value is saved before it is changed, nullopt when unset, so the
    // destructor can put back exactly what was there.
    explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            saved_[name] = platform::get_env(name);
            apply(name, value);
        }
    }
    // Restores every saved name, setting or unsetting it as it was before.
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            apply(name, value);
        }
    }
    // Not copyable, so a saved state is restored once only.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    // setenv with overwrite 1 replaces an existing value; nullopt unsets the variable instead.
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

// What `call` answers on each system with these environment variables.
struct PlatformCase {
    const char* system;
    std::map<std::string, std::optional<std::string>> env;
    std::string expected;
};

// Per case, the OS facts are set first and the variables second. Both are undone in reverse order
// at the end of the iteration, before the next case runs.
void expect_per_platform(const std::function<std::string()>& call,
                         const std::vector<PlatformCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.system) + " -> " + c.expected);
        const platform::ScopedOsFacts scoped_facts(facts(c.system));
        const ScopedEnv env(c.env);
        EXPECT_EQ(call(), c.expected);
    }
}

// Collects ids into a set, dropping order and duplicates.
std::set<std::string> ids(const std::vector<MinecraftVersionInfo>& versions) {
    std::set<std::string> out;
    for (const auto& v : versions) {
        out.insert(v.id);
    }
    return out;
}

// Windows uses APPDATA when set and falls back to USERPROFILE/AppData/Roaming when it is unset. An
// empty APPDATA is joined as it is, leaving the bare relative folder name.
TEST(Utils, GameDirectoryPerPlatform) {
    const std::vector<PlatformCase> cases = {
        {"Windows",
         {{"USERPROFILE", "/home/u"}, {"APPDATA", std::nullopt}},
         (fs::path("/home/u") / "AppData" / "Roaming" / ".minecraft").string()},
        {"Windows", {{"USERPROFILE", "/home/u"}, {"APPDATA", ""}}, ".minecraft"},
        {"Windows",
         {{"USERPROFILE", "/home/u"}, {"APPDATA", "/roaming"}},
         (fs::path("/roaming") / ".minecraft").string()},
        {"Darwin",
         {{"HOME", "/Users/u"}},
         (fs::path("/Users/u") / "Library" / "Application Support" / "minecraft").string()},
        {"Linux", {{"HOME", "/home/u"}}, (fs::path("/home/u") / ".minecraft").string()},
    };
    expect_per_platform(get_minecraft_directory, cases);
}

// Clears the library's response cache on construction and on destruction, so no manifest cached by
// another test answers here and none from this server outlives the test. The settings are put in
// place only after the handler is registered.
class VersionListTest : public ::testing::Test {
  protected:
    VersionListTest() {
        test_hooks::clear_requests_response_cache();
        server_.get("/mc/game/version_manifest_v2.json", [](const httplib::Request&,
                                                            httplib::Response& res) {
            res.set_content(
                test_support::read_text(test_support::fixture("vendor/version_manifest_v2.json")),
                "application/json");
        });
        settings_.emplace(settings());
    }
    ~VersionListTest() override { test_hooks::clear_requests_response_cache(); }

    // Default settings with only vendor_meta pointed at the local server.
    ServiceSettings settings() const {
        ServiceSettings s;
        s.vendor_meta = server_.url();
        return s;
    }

    fakes::HttpServer server_;
    std::optional<ScopedServiceSettings> settings_;
    test_support::TempDir game_;
};

// The fixture lists 907 versions, newest first. Several queries run, but the server counts a
// single request, so the later ones are answered without fetching again.
TEST_F(VersionListTest, OfferedVersionsComeFromTheManifestOnceAnHour) {
    const std::vector<MinecraftVersionInfo> versions = get_version_list();
    ASSERT_EQ(versions.size(), 907u);
    const auto it = std::find_if(versions.begin(), versions.end(),
                                 [](const auto& v) { return v.id == "1.21.1"; });
    ASSERT_NE(it, versions.end());
    EXPECT_EQ(it->type, "release");
    EXPECT_EQ(it->releaseTime, DateTime::parse("2024-08-08T12:24:45+00:00"));
    EXPECT_EQ(it->complianceLevel, 1);
    EXPECT_EQ(versions.front().id, "26.3-snapshot-9");

    const LatestMinecraftVersions latest = get_latest_version();
    EXPECT_EQ(latest.release(), "26.2");
    EXPECT_EQ(latest.snapshot(), "26.3-snapshot-9");
    EXPECT_TRUE(is_vanilla_version("1.8.9"));
    EXPECT_FALSE(is_vanilla_version("1.8.10"));
    EXPECT_EQ(server_.request_count(), 1u);
}

// The vendor's list with one object of 80,000 members more (about 1 MB) is read in time linear
// in its size.
TEST_F(VersionListTest, AWideVersionListIsReadInTimeLinearInItsSize) {
    // Builds members "m0": 0 through "m79999": 0. Inserted right after the manifest's first brace,
    // the object becomes its first member, and the trailing comma joins it to the members that
    // follow, so the document still yields the same 907 versions.
    std::string wide = "{";
    for (int i = 0; i < 80'000; ++i) {
        wide += (i == 0 ? "\"m" : ", \"m") + std::to_string(i) + "\": 0";
    }
    wide += "},\n";
    std::string manifest =
        test_support::read_text(test_support::fixture("vendor/version_manifest_v2.json"));
    manifest.insert(manifest.find('{') + 1, "\"wide\": " + wide);
    // Served as plain bytes: the test server would take longer to compress it than the library
    // to read it.
    server_.get("/mc/game/version_manifest_v2.json",
                [&manifest](const httplib::Request&, httplib::Response& res) {
                    res.set_content(manifest, "application/octet-stream");
                });
    // Processor time of this thread only, so the server thread's work does not count toward the
    // bound.
    const auto start = test_support::thread_processor_time();
    const std::vector<MinecraftVersionInfo> versions = get_version_list();
    const auto taken = test_support::thread_processor_time() - start;
    EXPECT_EQ(versions.size(), 907u);
    EXPECT_LT(taken, test_support::kWideDocumentBound);
}

TEST_F(VersionListTest, InstalledVersionsAreReadFromTheirDocuments) {
    EXPECT_TRUE(get_installed_versions(game_.path()).empty());  // no versions folder

    // The folder name differs from the id, so the id must come from the document. odd's unreadable
    // releaseTime becomes the local epoch and its missing complianceLevel 0. A folder without a
    // document and a loose .json file are skipped.
    install_document(
        game_.path(), "folder-name",
        R"({"id": "doc-id", "type": "custom", "releaseTime": "2024-01-02T03:04:05+01:00",
                       "complianceLevel": 1})");
    install_document(game_.path(), "odd", R"({"id": "odd", "type": "old", "releaseTime": "soon"})");
    fs::create_directories(game_ / "versions" / "no-document");
    test_support::write_text(game_ / "versions" / "stray.json", "{}");

    std::vector<MinecraftVersionInfo> installed = get_installed_versions(game_.path());
    // Sorted so the comparison does not depend on listing order.
    std::sort(installed.begin(), installed.end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    const std::vector<MinecraftVersionInfo> expected = {
        {"doc-id", "custom", DateTime::parse("2024-01-02T03:04:05+01:00"), 1},
        {"odd", "old", DateTime::local_epoch(), 0},
    };
    EXPECT_EQ(installed, expected);

    // Offered first, then installed ones the manifest lacks (duplicates among them stay).
    install_document(game_.path(), "1.21.1",
                     R"({"id": "1.21.1", "type": "mine", "releaseTime": "2000-01-01T00:00:00"})");
    install_document(game_.path(), "copy", R"({"id": "doc-id", "type": "custom",
                   "releaseTime": "2024-01-02T03:04:05+01:00", "complianceLevel": 1})");
    // Installed now are doc-id, odd, 1.21.1 and a copy of doc-id. 1.21.1 is already offered and
    // keeps the offered type, so 3 follow the 907, with both doc-ids kept.
    const std::vector<MinecraftVersionInfo> available = get_available_versions(game_.path());
    ASSERT_EQ(available.size(), 907u + 3u);
    EXPECT_EQ(std::count_if(available.begin(), available.end(),
                            [](const auto& v) { return v.id == "1.21.1"; }),
              1);
    EXPECT_EQ(std::find_if(available.begin(), available.end(),
                           [](const auto& v) { return v.id == "1.21.1"; })
                  ->type,
              "release");
    EXPECT_EQ(ids({available.begin() + 907, available.end()}),
              (std::set<std::string>{"doc-id", "odd"}));

    // One broken document makes both listings throw rather than skip it.
    install_document(game_.path(), "broken", "{not json");
    EXPECT_THROW(get_installed_versions(game_.path()), nlohmann::json::parse_error);
    EXPECT_THROW(get_available_versions(game_.path()), nlohmann::json::parse_error);
}

// An installed folder answers without any request, while an offered id needs the manifest. A path
// that climbs back into versions is refused even though it names an existing folder.
TEST_F(VersionListTest, ValidVersionsAreInstalledOrOffered) {
    fs::create_directories(game_ / "versions" / "my-pack");
    EXPECT_TRUE(is_version_valid("my-pack", game_.path()));
    EXPECT_EQ(server_.request_count(), 0u);
    EXPECT_TRUE(is_version_valid("1.12.2", game_.path()));
    EXPECT_FALSE(is_version_valid("my-pack2", game_.path()));
    EXPECT_FALSE(is_version_valid("../versions/my-pack", game_.path()));
}

// With JAVA_HOME set, the answer is its bin/javaw.exe on Windows or bin/java elsewhere, and an
// empty JAVA_HOME leaves a relative bin path. With it unset on Darwin, PATH is searched past the
// missing folder to the written java. With no match, the bare name is returned, javaw on Windows.
TEST(Utils, JavaExecutable) {
    const test_support::TempDir dir;
    test_support::write_text(dir / "bin" / "java", "#!/bin/sh\n");
    // Gives the script full owner rights, execute included.
    fs::permissions(dir / "bin" / "java", fs::perms::owner_all);
    const std::vector<PlatformCase> cases = {
        {"Windows",
         {{"JAVA_HOME", "/opt/jdk"}},
         (fs::path("/opt/jdk") / "bin" / "javaw.exe").string()},
        {"Windows", {{"JAVA_HOME", ""}}, (fs::path("bin") / "javaw.exe").string()},
        {"Linux", {{"JAVA_HOME", "/opt/jdk"}}, (fs::path("/opt/jdk") / "bin" / "java").string()},
        {"Linux", {{"JAVA_HOME", ""}}, (fs::path("bin") / "java").string()},
        {"Darwin",
         {{"JAVA_HOME", std::nullopt}, {"PATH", "/nonexistent:" + (dir / "bin").string()}},
         (dir / "bin" / "java").string()},
        {"Darwin", {{"JAVA_HOME", std::nullopt}, {"PATH", "/nonexistent"}}, "java"},
        {"Windows", {{"JAVA_HOME", std::nullopt}, {"PATH", "/nonexistent"}}, "javaw"},
    };
    expect_per_platform(get_java_executable, cases);
}

// Test options hold exactly username, uuid and token, in that order. The name is Player plus a
// number from 100 to 999, so nine characters. The uuid has 36 characters and differs between
// calls, and the token is empty.
TEST(Utils, LibraryVersionAndTestOptions) {
    const std::string version = get_library_version();
    EXPECT_FALSE(version.empty());
    EXPECT_EQ(get_user_agent(), "rarurarez-idoredur-uri/" + version);
    EXPECT_EQ(get_library_version(), version);

    const MinecraftOptions first = generate_test_options();
    const MinecraftOptions second = generate_test_options();
    std::vector<std::string> keys;
    for (const auto& item : first.json().items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"username", "uuid", "token"}));
    const std::string name = first.username().value();
    EXPECT_EQ(name.size(), 9u);
    EXPECT_EQ(name.substr(0, 6), "Player");
    const int number = std::stoi(name.substr(6));
    EXPECT_GE(number, 100);
    EXPECT_LE(number, 999);
    EXPECT_EQ(first.uuid().value().size(), 36u);
    EXPECT_NE(first.uuid(), second.uuid());
    EXPECT_EQ(first.token(), "");
}

// System names match case-sensitively, so lowercase linux is unsupported. An installed game needs
// versions, libraries and assets all as folders; assets as a plain file is not enough.
TEST(Utils, PlatformSupportAndInstalledGame) {
    for (const auto& [system, supported] :
         std::vector<std::pair<std::string, bool>>{{"Windows", true},
                                                   {"Darwin", true},
                                                   {"Linux", true},
                                                   {"FreeBSD", false},
                                                   {"linux", false}}) {
        const platform::ScopedOsFacts scoped(facts(system));
        EXPECT_EQ(is_platform_supported(), supported) << system;
    }

    const test_support::TempDir game;
    EXPECT_FALSE(is_minecraft_installed(game.path()));
    fs::create_directories(game / "versions");
    fs::create_directories(game / "libraries");
    test_support::write_text(game / "assets", "a file, not a folder");
    EXPECT_FALSE(is_minecraft_installed(game.path()));
    fs::remove(game / "assets");
    fs::create_directories(game / "assets");
    EXPECT_TRUE(is_minecraft_installed(game.path()));
}

}  // namespace
