// The older function-style forge unit: its version helpers and warnings, and installations from
// installer jars packed at test time.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fakes/vendor_mirror.hpp"
#include "forge_test_support.hpp"
#include "install_test_support.hpp"
#include "loader_test_support.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/forge.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/process.hpp"
#include "test_paths.hpp"

namespace rarurarez_idoredur_uri {
namespace {

namespace fs = std::filesystem;
using forge_test::loader_remains;
using install_test::CallbackLog;
using loader_test::WarningCount;
using test_support::read_text;
using test_support::TempDir;

// Tests the function-style Forge API: version texts parsed offline, then version queries and
// installations against a Forge Maven repository on the loopback mirror. WarningCount collects
// warnings, and take() returns how many arrived since its last call, so each test states how many
// warnings each call raised. The fixture serves a metadata listing and a game version document
// named base, and serve() replaces the installer of version base-1.0 with a jar packed from given
// members, so each test shapes the installer it needs. Failed installs are checked for the error
// raised and for leaving no version folder or temporary folder behind.
const std::string kForgeFolder = "/forge-maven/net/minecraftforge/forge";

TEST(ForgeFunctions, VersionTextsWithoutTheNetwork) {
    // supports_automatic_install warns once per call, which is why the loop expects exactly one
    // warning each time.
    WarningCount warnings;
    // Among these cases only 1.13.2 and 1.20.1 allow automatic install; the 1.12.2 and 1.7.10
    // forms, a game version without dots, one with a non-numeric part, and a text without a dash
    // are all expected false.
    const std::pair<const char*, bool> automatic[] = {{"1.12.2-14.23.5.2860", false},
                                                      {"1.13.2-25.0.219", true},
                                                      {"1.20.1-47.2.0", true},
                                                      {"1.7.10-10.13.4.1614-1.7.10", false},
                                                      {"1-47.2.0", false},
                                                      {"1.x-1", false},
                                                      {"nodash", false}};
    for (const auto& [version, expected] : automatic) {
        EXPECT_EQ(supports_automatic_install(version), expected) << version;
        EXPECT_EQ(warnings.take(), 1);
    }
    // The installed id puts "forge" between the game version and the Forge version.
    EXPECT_EQ(forge_to_installed_version("1.20.1-47.2.0"), "1.20.1-forge-47.2.0");
    // A text without a dash and the three-part 1.7.10 form are both refused with an
    // InvalidValueError naming the text.
    for (const std::string version : {"nodash", "1.7.10-10.13.4.1614-1.7.10"}) {
        try {
            forge_to_installed_version(version);
            FAIL() << version;
        } catch (const InvalidValueError& error) {
            EXPECT_EQ(std::string(error.what()), version + " is not a valid forge version");
        }
    }
    // Three calls, one of them successful, each warned once.
    EXPECT_EQ(warnings.take(), 3);
}

class ForgeFunctionsOnline : public ::testing::Test {
  protected:
    void SetUp() override {
        test_hooks::clear_requests_response_cache();
        // 1.20.1-47.2.0 is listed twice on purpose, because the list query below must return the
        // versions exactly as written, duplicates and order included.
        mirror.put(kForgeFolder + "/maven-metadata.xml",
                   "<metadata><versioning>\n<latest>1.20.1-47.2.0</latest>\n"
                   "<release>1.20.1-47.2.0</release>\n<versions>\n"
                   "<version>1.20.1-47.2.0</version>\n<version>1.20.1-47.1.0</version>\n"
                   "<version>1.19.4-45.1.0</version>\n<version>1.20.1-47.2.0</version>\n"
                   "</versions>\n</versioning></metadata>\n");
        // The game version that the test profiles name under their minecraft key.
        test_support::write_text(game / "versions/base/base.json",
                                 R"({"id": "base", "libraries": [], "mainClass": "Main"})");
    }
    void TearDown() override { test_hooks::clear_requests_response_cache(); }

    // Sends Forge Maven requests to the mirror's /forge-maven path, where kForgeFolder lies.
    ServiceSettings forge_settings() const {
        ServiceSettings settings = mirror.settings();
        settings.forge_maven = mirror.url("/forge-maven");
        return settings;
    }
    // Serves the installer of Forge version base-1.0 with these members.
    void serve(const std::vector<fakes::ZipEntry>& members) {
        forge_test::put_artifact(mirror, kForgeFolder + "/base-1.0/forge-base-1.0-installer.jar",
                                 forge_test::installer_jar(members));
    }

    TempDir dir;
    fs::path game = dir / "game";
    // The library's temporary folders are made inside dir, which is where loader_remains looks.
    test_support::ScopedEnv temp{"TMPDIR", dir.path().string()};
    fakes::VendorMirror mirror{fakes::MirrorOptions::without_runtime({})};
    // Must stay declared after mirror: members are built in declaration order, and forge_settings
    // reads the mirror.
    ScopedServiceSettings settings{forge_settings()};
    WarningCount warnings;
};

TEST_F(ForgeFunctionsOnline, VersionListQueries) {
    EXPECT_EQ(list_forge_versions(), (std::vector<std::string>{"1.20.1-47.2.0", "1.20.1-47.1.0",
                                                               "1.19.4-45.1.0", "1.20.1-47.2.0"}));
    EXPECT_EQ(warnings.take(), 1);
    // 1.19 finds nothing even though 1.19.4 begins with it, so the match is on the whole game
    // version.
    EXPECT_EQ(find_forge_version("1.19.4"), "1.19.4-45.1.0");
    EXPECT_EQ(find_forge_version("1.19"), std::nullopt);
    // Two lookups, each raising two warnings.
    EXPECT_EQ(warnings.take(), 4);
    EXPECT_TRUE(is_forge_version_valid("1.20.1-47.1.0"));
    EXPECT_FALSE(is_forge_version_valid("1.20.1"));
    // Each validity check also raises two warnings.
    EXPECT_EQ(warnings.take(), 4);
    // All these queries together fetched from the repository only once, so the metadata is reused
    // between calls.
    EXPECT_EQ(mirror.fetched_paths().size(), 1U);
}

TEST_F(ForgeFunctionsOnline, AnInstallerTheRepositoryLacksIsAnUnknownVersion) {
    try {
        // No installer is served for base-9.9, so the absent artifact becomes a VersionNotFound
        // that carries the requested text.
        install_forge_version("base-9.9", game);
        FAIL() << "no error";
    } catch (const VersionNotFound& error) {
        EXPECT_EQ(error.version, "base-9.9");
    }
    EXPECT_THROW(run_forge_installer("base-9.9"), VersionNotFound);
    // Published but not matching its checksum: refused as such.
    serve({});
    mirror.put(kForgeFolder + "/base-1.0/forge-base-1.0-installer.jar.sha512",
               std::string(128, '0'));
    EXPECT_THROW(install_forge_version("base-1.0", game), InstallerNotVerified);
    // A refused installer leaves neither the version folder nor a temporary folder.
    EXPECT_FALSE(fs::exists(game / "versions/base-forge-1.0"));
    EXPECT_TRUE(loader_remains(dir.path()).empty());
    // A repository that fails says nothing of the version: the refusal stands.
    mirror.inject(kForgeFolder + "/base-1.0/forge-base-1.0-installer.jar",
                  fakes::MirrorFault::server_error());
    EXPECT_THROW(install_forge_version("base-1.0", game), InstallerNotVerified);
}

// Names from the installer's profile never lead a write out of the game folder.
TEST_F(ForgeFunctionsOnline, ProfileNamesThatLeaveTheGameFolderAreRefused) {
    // With game at dir/game, versions/../../outside resolves to dir/outside, which is where the
    // checks below look for a stray folder or document.
    const struct {
        const char* name;
        Json profile;
    } cases[] = {
        {"version", {{"version", "../../outside"}, {"minecraft", "base"}}},
        {"game version", {{"version", "base-forge-1.0"}, {"minecraft", "../../outside"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve({{"install_profile.json", c.profile.dump()},
               {"version.json", R"({"id": "x", "libraries": [], "mainClass": "M"})"}});
        try {
            install_forge_version("base-1.0", game);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            // Any exception type passes, as long as its message names the offending text.
            EXPECT_NE(std::string(error.what()).find("outside"), std::string::npos) << error.what();
        }
        EXPECT_FALSE(fs::exists(dir / "outside"));
        EXPECT_FALSE(fs::exists(dir / "outside.json"));
        EXPECT_FALSE(fs::exists(game / "versions/base-forge-1.0"));
        EXPECT_TRUE(loader_remains(dir.path()).empty());
    }
}

TEST_F(ForgeFunctionsOnline, InstallPlacesTheDocumentAsItIsAndRunsTheProcessors) {
    if (!forge_test::have_java()) {
        GTEST_SKIP() << "no JDK found when the tests were built";
    }
    // A fixed text with a line break, odd spacing and a non-ASCII main class, so any
    // re-serialising would show in the byte comparison below.
    const std::string document =
        "{\"id\": \"base-forge-1.0\",\n \"libraries\": [], \"mainClass\": \"Café\"}";
    // One processor whose {OUT} comes from the client side of the data (a bracketed coordinate, so
    // a library path) and whose {ROOT} is the installation's root folder, which makes args[3] the
    // root path.
    Json profile = {{"version", "base-forge-1.0"},
                    {"minecraft", "base"},
                    {"data", {{"OUT", {{"client", "[test:out:1]"}, {"server", "x"}}}}},
                    {"processors",
                     {{{"jar", "test:tool:1"},
                       {"classpath", Json::array()},
                       {"args", {"--output", "{OUT}", "--root", "{ROOT}"}}}}}};
    // The processor's jar must already be at its library path before the install runs it.
    test_support::write_text(get_library_path("test:tool:1", game), forge_test::fake_tool_jar());
    serve({{"install_profile.json", profile.dump()}, {"version.json", document}});
    CallbackLog log;
    install_forge_version("base-1.0", game, log.callbacks(),
                          fs::path(forge_test::java_executable()));

    EXPECT_EQ(read_text(game / "versions/base-forge-1.0/base-forge-1.0.json"), document);
    const auto runs = forge_test::tool_runs(game);
    ASSERT_EQ(runs.size(), 1U);
    // This path runs processors in the current working folder and not in root.
    EXPECT_EQ(runs[0].cwd, fs::current_path().string());
    const fs::path root = runs[0].args[3];
    // Root lies directly in dir because TMPDIR points there, and it is removed once the install
    // ends.
    EXPECT_EQ(root.parent_path(), dir.path());
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(read_text(get_library_path("test:out:1", game)), forge_test::kToolOutput);
    // Callbacks start with the installer download and end with the progress of the only processor,
    // index 0.
    EXPECT_EQ(log.caller().front(), "status Download installer.jar");
    EXPECT_EQ(log.caller().back(), "progress 0");
    EXPECT_EQ(warnings.take(), 1);

    // A processor that fails is an error, not a quiet success.
    profile["processors"][0]["args"].push_back("--exit-code");
    profile["processors"][0]["args"].push_back("2");
    serve({{"install_profile.json", profile.dump()}, {"version.json", document}});
    try {
        install_forge_version("base-1.0", game, std::nullopt,
                              fs::path(forge_test::java_executable()));
        FAIL() << "no error";
    } catch (const support::ProcessFailed& failed) {
        EXPECT_EQ(failed.exit_code, 2);
        EXPECT_EQ(failed.error_output, "fake tool error\n");
    }
    EXPECT_TRUE(loader_remains(dir.path()).empty());
}

// An older profile layout, with install and versionInfo sections and no version.json member.
TEST_F(ForgeFunctionsOnline, VersionInfoIsWrittenWhenTheArchiveHasNoDocument) {
    serve({{"install_profile.json",
            Json{{"install", {{"version", "base-forge-1.0"}, {"minecraft", "base"}}},
                 {"versionInfo",
                  {{"id", "base-forge-1.0"}, {"mainClass", "Café"}, {"libraries", Json::array()}}}}
                .dump()}});
    install_forge_version("base-1.0", game);
    // versionInfo is written in its own key order (id, mainClass, libraries) with four-space
    // indents and the non-ASCII text kept as is.
    EXPECT_EQ(read_text(game / "versions/base-forge-1.0/base-forge-1.0.json"),
              "{\n    \"id\": \"base-forge-1.0\",\n    \"mainClass\": \"Café\",\n"
              "    \"libraries\": []\n}");
}

TEST_F(ForgeFunctionsOnline, TheInstallerProgramRunsInItsOwnFolder) {
    if (!forge_test::have_java()) {
        GTEST_SKIP() << "no JDK found when the tests were built";
    }
    // A fake installer program is served in place of a Forge installer.
    forge_test::put_artifact(mirror, kForgeFolder + "/base-1.0/forge-base-1.0-installer.jar",
                             loader_test::fake_installer_jar());
    // Built before the run so that record() can be read afterwards; the run is expected to fail
    // with exit code 2.
    loader_test::FakeInstaller installer(2);
    try {
        run_forge_installer("base-1.0", fs::path(forge_test::java_executable()));
        FAIL() << "no error";
    } catch (const support::ProcessFailed& failed) {
        EXPECT_EQ(failed.exit_code, 2);
        // Three command parts, and the installer itself received no arguments, as the record below
        // shows.
        EXPECT_EQ(failed.command.size(), 3U);
    }
    const auto record = installer.record();
    ASSERT_TRUE(record.has_value());
    ASSERT_EQ(record->size(), 1U);  // the working folder, no arguments
    // The installer's working folder was a fresh temporary folder carrying the library's prefix,
    // and loader_remains then finds it removed.
    EXPECT_TRUE(fs::path(record->front())
                    .filename()
                    .string()
                    .starts_with("rarurarez-idoredur-uri-forge-installer-"));
    EXPECT_TRUE(loader_remains(dir.path()).empty());
}

}  // namespace
}  // namespace rarurarez_idoredur_uri
