// The NeoForge loader: its version table from the versions service, and installations that run
// an installer jar packed at test time (the fake program with the real NeoForge 21.1.248 install
// profile and version document) with the real Java.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/vendor_mirror.hpp"
#include "forge_test_support.hpp"
#include "install_test_support.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/mod_loader/facade.hpp"
#include "rarurarez_idoredur_uri/mod_loader/neoforge.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/process.hpp"
#include "test_paths.hpp"

namespace rarurarez_idoredur_uri {
namespace {

namespace fs = std::filesystem;
using forge_test::loader_remains;
using install_test::CallbackLog;
using test_support::read_text;
using test_support::TempDir;

// Path prefix on the mirror where the NeoForge maven is served. Both the versions listing and the
// installer jar routes below are built on it, and neoforge_settings points the loader at it.
const std::string kMaven = "/neoforge-maven";
const std::string kVersionsPath = kMaven + "/api/maven/versions/releases/net/neoforged/neoforge";

// Keeps every mirror setting and swaps only the NeoForge maven address, so the other services
// still resolve to the same mirror.
ServiceSettings neoforge_settings(const fakes::VendorMirror& mirror) {
    ServiceSettings settings = mirror.settings();
    settings.neoforge_maven = mirror.url(kMaven);
    return settings;
}

TEST(NeoforgeLoader, VersionTable) {
    // The response cache is cleared on entry and exit so that this test fetches the listing
    // itself. The single-request check at the end depends on a fresh cache.
    test_hooks::clear_requests_response_cache();
    fakes::VendorMirror mirror(fakes::MirrorOptions::without_runtime({}));
    ScopedServiceSettings settings(neoforge_settings(mirror));
    // The listing mixes stable versions, "-beta" versions and one with an unusual prefix. The
    // checks below show how each of these is grouped by game version.
    mirror.put(kVersionsPath, R"({"isSnapshot": false, "versions": ["0.25w14a.1-beta",
        "20.2.3-beta", "20.2.4", "20.4.80-beta", "21.0.1-beta", "21.1.1", "21.1.2"]})");
    const Neoforge neoforge;
    EXPECT_EQ(neoforge.get_id(), "neoforge");
    EXPECT_EQ(neoforge.get_name(), "NeoForge");
    // The game list is the same with and without stable_only, so 1.21 is listed even though its
    // only loader is a beta. "0.25w14a.1-beta" adds no game to this list.
    for (const bool stable_only : {false, true}) {
        EXPECT_EQ(neoforge.get_minecraft_versions(stable_only),
                  (std::vector<std::string>{"1.20.2", "1.20.4", "1.21", "1.21.1"}));
    }
    struct Case {
        const char* game;
        std::vector<std::string> all;
        std::vector<std::string> stable;
    };
    // Each case gives the loader versions newest first, with and without the "-beta" ones. For
    // example, 1.20.2 yields 20.2.4 then 20.2.3-beta, and stable only leaves 20.2.4. 1.20.3 has no
    // entry, so both lists are empty.
    const Case cases[] = {
        {"1.20.2", {"20.2.4", "20.2.3-beta"}, {"20.2.4"}},
        {"1.21", {"21.0.1-beta"}, {}},
        {"1.21.1", {"21.1.2", "21.1.1"}, {"21.1.2", "21.1.1"}},
        {"1.0.25", {"0.25w14a.1-beta"}, {}},
        {"1.20.3", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(neoforge.get_loader_versions(c.game, false), c.all) << c.game;
        EXPECT_EQ(neoforge.get_loader_versions(c.game, true), c.stable) << c.game;
    }
    // 1.21 has no stable version, so the latest loader expected is its beta.
    EXPECT_EQ(ModLoader(neoforge).get_latest_loader_version("1.21"), "21.0.1-beta");
    // Every call above is served by one request for the listing.
    EXPECT_EQ(mirror.fetched_paths(), (std::vector<std::string>{kVersionsPath}));

    // The first number gains the "1." prefix and a minor of 0 is dropped. So "21.0" gives "1.21"
    // and "20.0" gives "1.20", while "21.10" keeps its two-digit minor as "1.21.10".
    const std::pair<const char*, const char*> normalised[] = {
        {"20.4", "1.20.4"}, {"21.0", "1.21"}, {"21.10", "1.21.10"}, {"20.0", "1.20"}};
    for (const auto& [prefix, game] : normalised) {
        EXPECT_EQ(Neoforge::_normalize_minecraft_version(prefix), game);
    }
    // The game version argument plays no part here. The address is the maven, the releases path,
    // and the loader version twice.
    EXPECT_EQ(neoforge.get_installer_url("anything", "21.1.1"),
              mirror.url(kMaven + "/releases/net/neoforged/neoforge/21.1.1/"
                                  "neoforge-21.1.1-installer.jar"));
    // The installed id is "neoforge-" plus the loader version, whatever game version is passed.
    EXPECT_EQ(neoforge.get_installed_version("anything", "21.1.1"), "neoforge-21.1.1");
    test_hooks::clear_requests_response_cache();
}

// Members are initialised in declaration order: the temporary folder first, then TMPDIR pointed
// into it, then the mirror before the settings that read it. The installer's working folder and
// any leftovers therefore land under dir.
class NeoforgeInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!forge_test::have_java()) {
            GTEST_SKIP() << "no JDK found when the tests were built";
        }
        fs::create_directories(game);  // the facade has installed the game version there
    }

    // Serves the 21.1.248 installer; `extra` members are added to the fake program's jar.
    void serve(std::vector<fakes::ZipEntry> extra = {}) {
        // The install profile and version document are always added after `extra`. The copy of
        // version_document written into the game folder is compared against it later.
        extra.push_back(
            {"install_profile.json",
             read_text(test_support::fixture("loaders/neoforge-21.1.248.install_profile.json"))});
        extra.push_back({"version.json", version_document});
        forge_test::put_artifact(mirror,
                                 kMaven +
                                     "/releases/net/neoforged/neoforge/21.1.248/"
                                     "neoforge-21.1.248-installer.jar",
                                 forge_test::installer_jar(extra));
    }

    // Installs loader 21.1.248 for game 1.21.1 into the game folder, using the Java found when the
    // tests were built.
    void install(CallbackLog& log) {
        Neoforge().install("1.21.1", game.string(), log.callbacks(), forge_test::java_executable(),
                           "21.1.248");
    }

    TempDir dir;
    // The blanks in this folder name show that it reaches the installer as a single argument.
    fs::path game = dir / "game folder with blanks";
    test_support::ScopedEnv temp{"TMPDIR", dir.path().string()};
    fakes::VendorMirror mirror{fakes::MirrorOptions::without_runtime({})};
    ScopedServiceSettings settings{neoforge_settings(mirror)};
    const std::string version_document =
        read_text(test_support::fixture("loaders/neoforge-21.1.248.version.json"));
};

TEST_F(NeoforgeInstall, RunsTheInstallerInItsClientMode) {
    serve();
    CallbackLog log;
    install(log);
    // Only one status call reaches the caller for the whole run.
    EXPECT_EQ(log.caller(), (std::vector<std::string>{"status Running installer"}));
    const auto runs = forge_test::tool_runs(game);
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"--install-client", game.string()}));
    // The installer ran in a fresh folder directly under TMPDIR, and its name carries the prefix
    // checked next.
    EXPECT_EQ(fs::path(runs[0].cwd).parent_path(), dir.path());
    EXPECT_TRUE(fs::path(runs[0].cwd).filename().string().starts_with("rarurarez-idoredur-uri-"));
    EXPECT_EQ(runs[0].jar, "neoforge-installer.jar");
    EXPECT_EQ(read_text(game / "versions/neoforge-21.1.248/neoforge-21.1.248.json"),
              version_document);
    // With no profile file present, one is created holding empty profiles and settings and version
    // 3.
    EXPECT_EQ(support::read_json_file(game / "launcher_profiles.json"),
              (Json{{"profiles", Json::object()}, {"settings", Json::object()}, {"version", 3}}));
    // The working folder is gone after a successful run.
    EXPECT_TRUE(loader_remains(dir.path()).empty());

    // A profile file that is there stays as it is.
    test_support::write_text(game / "launcher_profiles.json", "{ \"profiles\": {} }");
    // A second install over the changed file leaves its text untouched.
    install(log);
    EXPECT_EQ(read_text(game / "launcher_profiles.json"), "{ \"profiles\": {} }");
}

TEST_F(NeoforgeInstall, AFailingInstallerIsAnErrorWithItsOutput) {
    // With the fake-exit-code member set to 1, the test expects ProcessFailed to carry that exit
    // code and both output streams verbatim.
    serve({{"fake-exit-code", "1"}});
    CallbackLog log;
    try {
        install(log);
        FAIL() << "no error";
    } catch (const support::ProcessFailed& failed) {
        EXPECT_EQ(failed.exit_code, 1);
        EXPECT_EQ(failed.output, "fake tool output\n");
        EXPECT_EQ(failed.error_output, "fake tool error\n");
        // The command has five elements. Only "-jar", the jar's file name and the game folder in
        // the last place are checked.
        ASSERT_EQ(failed.command.size(), 5U);
        EXPECT_EQ(failed.command[1], "-jar");
        EXPECT_EQ(fs::path(failed.command[2]).filename(), "neoforge-installer.jar");
        EXPECT_EQ(failed.command[4], game.string());
    }
    // The working folder is removed after a failure too.
    EXPECT_TRUE(loader_remains(dir.path()).empty());
}

TEST_F(NeoforgeInstall, AMissingOrWrongInstallerNeverRuns) {
    CallbackLog log;
    // Nothing is served yet, so the installer download finds no version.
    EXPECT_THROW(install(log), VersionNotFound);  // no installer: no such version
    serve();
    // With a .sha512 published beside the jar, the install is expected to refuse the jar before
    // running it.
    mirror.put(kMaven +
                   "/releases/net/neoforged/neoforge/21.1.248/"
                   "neoforge-21.1.248-installer.jar.sha512",
               std::string(128, '0'));
    EXPECT_THROW(install(log), InstallerNotVerified);
    EXPECT_TRUE(log.caller().empty());
    EXPECT_TRUE(forge_test::tool_runs(game).empty());
    EXPECT_FALSE(fs::exists(game / "versions"));
    EXPECT_TRUE(fs::exists(game / "launcher_profiles.json"));  // made before the download
    EXPECT_TRUE(loader_remains(dir.path()).empty());
}

}  // namespace
}  // namespace rarurarez_idoredur_uri
