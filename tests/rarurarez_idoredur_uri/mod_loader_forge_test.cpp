// The Forge loader: its version lists from the Forge Maven metadata, and installations from
// installer jars packed at test time (the real 1.12.2 profile and version document, and small
// made-up archives for the layouts the real ones do not show), served with their checksums.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fakes/vendor_mirror.hpp"
#include "forge_test_support.hpp"
#include "install_test_support.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/install.hpp"
#include "rarurarez_idoredur_uri/mod_loader/forge.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/json.hpp"
#include "test_paths.hpp"

namespace rarurarez_idoredur_uri {
namespace {

namespace fs = std::filesystem;
using forge_test::fixture_json;
using forge_test::loader_remains;
using install_test::CallbackLog;
using test_support::read_text;
using test_support::TempDir;

const std::string kMaven = "/forge-maven";
const std::string kForgeFolder = kMaven + "/net/minecraftforge/forge";

// Builds a maven-metadata.xml text in which latest and release both take versions.front(), so the
// list must not be empty; each entry then becomes one version element, in the order given.
std::string metadata(const std::vector<std::string>& versions) {
    std::string text = "<metadata>\n  <versioning>\n    <latest>" + versions.front() +
                       "</latest>\n    <release>" + versions.front() +
                       "</release>\n    <versions>\n";
    for (const std::string& version : versions) {
        text += "      <version>" + version + "</version>\n";
    }
    return text + "    </versions>\n  </versioning>\n</metadata>\n";
}

// Every version in the options gets asset_stride 100; with an empty list, as most tests here pass,
// the options serve no game versions.
fakes::MirrorOptions mirror_options(const std::vector<std::string>& versions) {
    fakes::MirrorOptions options = fakes::MirrorOptions::without_runtime(versions);
    for (fakes::MirrorVersion& version : options.versions) {
        version.asset_stride = 100;
    }
    return options;
}

// Starts from the mirror's own settings and only redirects forge_maven to mirror.url(kMaven), so
// Forge lookups reach the same loopback mirror as everything else.
ServiceSettings forge_settings(const fakes::VendorMirror& mirror) {
    ServiceSettings settings = mirror.settings();
    settings.forge_maven = mirror.url(kMaven);
    return settings;
}

// Serves the installer of a Forge version with its checksums.
void put_installer(fakes::VendorMirror& mirror, const std::string& forge_version,
                   const std::string& jar) {
    // For "base-1.0" the jar lands at
    // /forge-maven/net/minecraftforge/forge/base-1.0/forge-base-1.0-installer.jar, the same path
    // get_installer_url builds from game and loader version.
    forge_test::put_artifact(
        mirror, kForgeFolder + "/" + forge_version + "/forge-" + forge_version + "-installer.jar",
        jar);
}

TEST(ForgeLoader, VersionListsFollowTheMetadataOrder) {
    // Cleared first because this test counts fetched paths, and a response cached by an earlier
    // test would hide the fetch.
    test_hooks::clear_requests_response_cache();
    fakes::VendorMirror mirror(mirror_options({}));
    ScopedServiceSettings settings(forge_settings(mirror));
    // Each entry splits at its first dash into game and loader version, so
    // "1.7.10-10.13.4.1614-1.7.10" gives game 1.7.10 and loader 10.13.4.1614-1.7.10; repeated game
    // versions collapse in first-seen order.
    mirror.put(kForgeFolder + "/maven-metadata.xml",
               metadata({"1.20.1-47.2.0", "1.20.1-47.1.0", "1.19.4-45.1.0",
                         "1.7.10-10.13.4.1614-1.7.10"}));
    const Forge forge;
    EXPECT_EQ(forge.get_id(), "forge");
    EXPECT_EQ(forge.get_name(), "Forge");
    // These entries carry no stability marks, so stable_only gives the same list either way.
    for (const bool stable_only : {true, false}) {
        EXPECT_EQ(forge.get_minecraft_versions(stable_only),
                  (std::vector<std::string>{"1.20.1", "1.19.4", "1.7.10"}));
    }
    struct Case {
        const char* game;
        std::vector<std::string> loaders;
    };
    // "1.20" matches nothing: the game part must equal the query, not merely begin with it.
    const Case cases[] = {{"1.20.1", {"47.2.0", "47.1.0"}},
                          {"1.20", {}},
                          {"1.7.10", {"10.13.4.1614-1.7.10"}},
                          {"1.19.4", {"45.1.0"}}};
    for (const Case& c : cases) {
        EXPECT_EQ(forge.get_loader_versions(c.game, false), c.loaders) << c.game;
        EXPECT_EQ(forge.get_loader_versions(c.game, true), c.loaders) << c.game;
    }
    // One fetch for every list within the hour.
    EXPECT_EQ(mirror.fetched_paths(),
              (std::vector<std::string>{kForgeFolder + "/maven-metadata.xml"}));

    // The installer URL joins game and loader version with a dash, giving the Forge version
    // 1.20.1-47.2.0 inside the path.
    EXPECT_EQ(forge.get_installer_url("1.20.1", "47.2.0"),
              mirror.url(kForgeFolder + "/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar"));
    // The installed id puts "forge" between the two parts: 1.20.1 and 47.2.0 give
    // 1.20.1-forge-47.2.0.
    EXPECT_EQ(forge.get_installed_version("1.20.1", "47.2.0"), "1.20.1-forge-47.2.0");

    // Without clearing the cache the old metadata would still answer; "nodash" has no dash to
    // split at, so listing fails with InvalidValueError.
    test_hooks::clear_requests_response_cache();
    mirror.put(kForgeFolder + "/maven-metadata.xml", metadata({"1.20.1-47.2.0", "nodash"}));
    EXPECT_THROW(forge.get_minecraft_versions(false), InvalidValueError);
    // Cleared again so the broken metadata cannot answer for later tests in the same process.
    test_hooks::clear_requests_response_cache();
}

// A made-up installer for the layouts the real ones do not show: game version "base" (a local
// version without files), Forge version base-1.0.
class ForgeArchive : public ::testing::Test {
  protected:
    // A local game version "base" with only its json and jar, so the loader finds the game version
    // on disk and never asks the mirror for it.
    void SetUp() override {
        test_support::write_text(game / "versions/base/base.json",
                                 R"({"id": "base", "libraries": [], "mainClass": "Main"})");
        test_support::write_text(game / "versions/base/base.jar", "base jar");
    }

    // Serves the given members as the installer of Forge base-1.0, then installs loader "1.0" for
    // game "base" with no callbacks and plain "java"; game and loader joined by a dash give
    // base-1.0.
    void install(const std::vector<fakes::ZipEntry>& members) {
        put_installer(mirror, "base-1.0", forge_test::installer_jar(members));
        Forge().install("base", game.string(), {}, "java", "1.0");
    }

    // Extra keys are merged over {"minecraft": "base"} with update, so a caller can add
    // versionInfo or replace the game version.
    static fakes::ZipEntry profile(const Json& extra = Json::object()) {
        Json document = {{"minecraft", "base"}};
        document.update(extra);
        return {"install_profile.json", document.dump()};
    }

    // The id "whatever" is deliberately wrong; the tests check the loader replaces it with
    // base-forge-1.0.
    static fakes::ZipEntry version_json(const std::string& main_class) {
        return {"version.json",
                Json{{"id", "whatever"}, {"libraries", Json::array()}, {"mainClass", main_class}}
                    .dump()};
    }

    Json installed_document() const {
        return support::read_json_file(game / "versions/base-forge-1.0/base-forge-1.0.json");
    }

    // Members are built in declaration order: game needs dir, and TMPDIR must point into dir
    // before any install so loader_remains(dir) can see leftover temporary files.
    TempDir dir;
    fs::path game = dir / "game";
    test_support::ScopedEnv temp{"TMPDIR", dir.path().string()};
    fakes::VendorMirror mirror{mirror_options({})};
    ScopedServiceSettings settings{forge_settings(mirror)};
};

TEST_F(ForgeArchive, VersionJsonWinsOverVersionInfo) {
    const Json info = {{"id", "x"}, {"libraries", Json::array()}, {"mainClass", "FromInfo"}};
    // Both sources of the version document are present; the expected mainClass shows which one the
    // loader takes.
    install({profile({{"versionInfo", info}}), version_json("FromVersionJson")});
    const Json document = installed_document();
    EXPECT_EQ(document["mainClass"], "FromVersionJson");
    EXPECT_EQ(document["id"], "base-forge-1.0");
    // Four blanks per level, keys in their order, the id replaced in place.
    EXPECT_EQ(read_text(game / "versions/base-forge-1.0/base-forge-1.0.json"),
              "{\n    \"id\": \"base-forge-1.0\",\n    \"libraries\": [],\n"
              "    \"mainClass\": \"FromVersionJson\"\n}");
    // The game version's jar, copied since the installation made none.
    EXPECT_EQ(read_text(game / "versions/base-forge-1.0/base-forge-1.0.jar"), "base jar");
    // This made-up profile lists no processors, so no tool may have run.
    EXPECT_TRUE(forge_test::tool_runs(game).empty());
    EXPECT_TRUE(loader_remains(dir.path()).empty());
}

TEST_F(ForgeArchive, VersionInfoStandsInAndNeitherIsAnError) {
    // Without version.json the profile's versionInfo is used, and the id is added since
    // versionInfo had none.
    install({profile({{"versionInfo", {{"libraries", Json::array()}, {"mainClass", "Info"}}}})});
    EXPECT_EQ(
        installed_document(),
        (Json{{"libraries", Json::array()}, {"mainClass", "Info"}, {"id", "base-forge-1.0"}}));

    // The first installation is removed so the check after the failing one proves that nothing new
    // was written.
    fs::remove_all(game / "versions/base-forge-1.0");
    // A profile with neither version.json nor versionInfo is refused, and no half-made version
    // folder stays behind.
    EXPECT_THROW(install({profile()}), InvalidValueError);
    EXPECT_FALSE(fs::exists(game / "versions/base-forge-1.0"));
}

// The cases show the precedence: a Maven-folder plain jar wins over a root universal jar, a root
// universal jar alone becomes the plain jar, and a Maven universal jar keeps its universal name.
TEST_F(ForgeArchive, ForgeJarsComeFromEveryPlaceTheArchiveHasThem) {
    const std::string maven = "maven/net/minecraftforge/forge/base-1.0/";
    struct Case {
        const char* name;
        std::vector<std::string> members;
        std::optional<std::string> plain;      // forge-base-1.0.jar
        std::optional<std::string> universal;  // forge-base-1.0-universal.jar
    };
    const Case cases[] = {
        {"none", {}, {}, {}},
        {"root universal and Maven plain jar",
         {"forge-base-1.0-universal.jar", maven + "forge-base-1.0.jar"},
         maven + "forge-base-1.0.jar",
         {}},
        {"Maven universal jar only",
         {maven + "forge-base-1.0-universal.jar"},
         {},
         maven + "forge-base-1.0-universal.jar"},
        {"root universal jar only",
         {"forge-base-1.0-universal.jar"},
         "forge-base-1.0-universal.jar",
         {}},
    };
    const fs::path folder = game / "libraries/net/minecraftforge/forge/base-1.0";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for every case so a jar copied by an earlier case cannot satisfy this one.
        fs::remove_all(folder);
        std::vector<fakes::ZipEntry> members{profile(), version_json("M")};
        for (const std::string& member : c.members) {
            members.push_back({member, "member " + member});
        }
        install(members);
        // The library folder exists even in the "none" case, where neither jar is expected.
        EXPECT_TRUE(fs::is_directory(folder));
        const auto content = [&](const char* file) -> std::optional<std::string> {
            return fs::exists(folder / file) ? std::optional(read_text(folder / file))
                                             : std::nullopt;
        };
        // Each member's content is "member " followed by its name, as written when building
        // members, so a name maps straight to the text expected in the copied file.
        const auto expected = [](const std::optional<std::string>& member) {
            return member ? std::optional("member " + *member) : std::nullopt;
        };
        EXPECT_EQ(content("forge-base-1.0.jar"), expected(c.plain));
        EXPECT_EQ(content("forge-base-1.0-universal.jar"), expected(c.universal));
    }
}

TEST_F(ForgeArchive, AnUnverifiedInstallerIsNeverOpened) {
    put_installer(mirror, "base-1.0", forge_test::installer_jar({profile(), version_json("M")}));
    // Replaces the SHA-512 digest put_installer served with 128 'a' characters, which cannot match
    // the jar, so verification fails before anything is unpacked.
    mirror.put(kForgeFolder + "/base-1.0/forge-base-1.0-installer.jar.sha512",
               std::string(128, 'a'));
    EXPECT_THROW(Forge().install("base", game.string(), {}, "java", "1.0"), InstallerNotVerified);
    EXPECT_FALSE(fs::exists(game / "versions/base-forge-1.0"));
    EXPECT_FALSE(fs::exists(game / "libraries"));
    EXPECT_TRUE(loader_remains(dir.path()).empty());

    // No installer at all: that version does not exist.
    EXPECT_THROW(Forge().install("base", game.string(), {}, "java", "2.0"), VersionNotFound);
}

// The real 1.12.2 installer layout: no processors, the Forge jar in the archive's Maven folder,
// libraries and the version's own files from loopback.
TEST(ForgeLoader, InstallsTheReal1122Profile) {
    TempDir dir;
    const fs::path game = dir / "game";
    test_support::ScopedEnv temp("TMPDIR", dir.path().string());
    fakes::VendorMirror mirror(mirror_options({"1.12.2"}));
    ScopedServiceSettings settings(forge_settings(mirror));

    Json profile = fixture_json("forge-1.12.2-14.23.5.2860.install_profile.json");
    Json version = fixture_json("forge-1.12.2-14.23.5.2860.version.json");
    // Every library named by the profile and the version document is served under kMaven, so the
    // install downloads them all from loopback.
    forge_test::serve_libraries(profile, mirror, kMaven);
    forge_test::serve_libraries(version, mirror, kMaven);
    const std::string fv = "1.12.2-14.23.5.2860";
    put_installer(
        mirror, fv,
        forge_test::installer_jar(
            {{"install_profile.json", profile.dump(2)},
             {"version.json", version.dump(2)},
             {"maven/net/minecraftforge/forge/" + fv + "/forge-" + fv + ".jar", "forge"}}));
    // The vanilla 1.12.2 version is installed first; its jar is what the Forge version's jar is
    // compared with below.
    install_minecraft_version("1.12.2", game);

    CallbackLog log;
    // Game 1.12.2 with loader 14.23.5.2860 makes the Forge version fv and the installer path
    // put_installer served.
    Forge().install("1.12.2", game.string(), log.callbacks(), "java", "14.23.5.2860");

    const std::string id = "1.12.2-forge-14.23.5.2860";
    const Json written = support::read_json_file(game / "versions" / id / (id + ".json"));
    EXPECT_EQ(written["id"], id);
    // The libraries are taken unchanged from version.json, not from the install profile.
    EXPECT_EQ(written["libraries"], version["libraries"]);
    EXPECT_EQ(
        read_text(game / ("libraries/net/minecraftforge/forge/" + fv + "/forge-" + fv + ".jar")),
        "forge");
    // The MCP config is a library named by the install profile, so its download shows the
    // profile's libraries are fetched too.
    EXPECT_TRUE(
        fs::is_regular_file(game / "libraries/de/oceanlabs/mcp/mcp_config/1.12.2-20200226.224830/"
                                   "mcp_config-1.12.2-20200226.224830.zip"));
    EXPECT_EQ(read_text(game / "versions" / id / (id + ".jar")),
              read_text(game / "versions/1.12.2/1.12.2.jar"));
    // The first callback reports the installer download and the last sets the processor count,
    // which is zero for this profile.
    EXPECT_EQ(log.caller().front(), "status Download installer.jar");
    EXPECT_EQ(log.caller().back(), "max 0");  // the empty processor list
    EXPECT_TRUE(loader_remains(dir.path()).empty());
}

}  // namespace
}  // namespace rarurarez_idoredur_uri
