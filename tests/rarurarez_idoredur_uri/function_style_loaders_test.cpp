// The older function-style Fabric and Quilt units: their lists, picks and warnings, and their
// installs over a game version from the loopback vendor mirror, ending in a launch command.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/vendor_mirror.hpp"
#include "install_test_support.hpp"
#include "loader_test_support.hpp"
#include "rarurarez_idoredur_uri/command.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/fabric.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/quilt.hpp"
#include "rarurarez_idoredur_uri/warnings.hpp"
#include "support/json.hpp"
#include "support/text.hpp"
#include "test_paths.hpp"

namespace {

using namespace rarurarez_idoredur_uri;
using namespace loader_test;
namespace fs = std::filesystem;

using InstallCall =
    std::function<void(const std::string&, const fs::path&, const std::optional<std::string>&,
                       const std::optional<CallbackDict>&, const std::optional<fs::path>&)>;

// Drives the fabric and quilt function-style units through one table, so that every test runs the
// same checks against both, with a loopback vendor mirror standing in for their sites. Each test
// loops over units(), whose entries bind a unit's list, pick and install functions to uniform
// std::function members, and versions_of flattens version entries to their strings. The fixture
// serves both loader sites and the fake installer jar from the mirror, points the library's
// settings at the mirror and TMPDIR at its own temporary folder, and clears the response cache at
// both ends so one test's cached lists never answer another. Tests that change a served document
// clear the cache again before reading it, and put the usual sites back before a later unit needs
// them.
template <class Entry>
std::vector<std::string> versions_of(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& entry : entries) {
        out.push_back(entry.version());
    }
    return out;
}

// One older unit, reached through its public functions.
struct Unit {
    // Label for SCOPED_TRACE and, in the install tests, the first word of the loader version id,
    // as in fabric-loader-0.16.9-1.21.1.
    const char* name;
    // The site the mirror serves for this unit; tests compare it with &kFabricSite to pick the
    // fabric figures, so any other site gets the quilt ones.
    const LoaderSite* site;
    std::function<std::vector<std::string>()> all_game_versions;
    std::function<std::vector<std::string>()> stable_game_versions;
    std::function<std::string()> latest_game_version;
    std::function<std::string()> latest_stable_game_version;
    std::function<bool(const std::string&)> supported;
    std::function<std::vector<std::string>()> all_loader_versions;
    std::function<std::string()> latest_loader_version;
    std::function<std::string()> installer_version;
    // Takes the game version, game directory, loader version, callbacks and java path, in the
    // order the tests pass them; each lambda only forwards them to its unit's install function.
    InstallCall install;
    std::string jar_name;
    // Status text reported just before the installer runs; the last test expects it directly after
    // the jar's download status.
    std::string running;
    // Start of the name of the temporary folder that holds the downloaded installer jar under
    // TMPDIR; tests check that no such folder outlives an install.
    std::string folder_prefix;
    // The installer's own arguments for a game version, directory and loader version, which the
    // command carries after java, -jar and the jar path.
    std::function<std::vector<std::string>(const std::string&, const std::string&,
                                           const std::string&)>
        arguments;
    // The profile document whose libraries the fake installer writes, and where they live.
    std::string profile_fixture;
};

// Built on the first call and shared by every test, so each test runs its checks for fabric first
// and quilt second.
const std::vector<Unit>& units() {
    static const std::vector<Unit> list = {
        {"fabric", &kFabricSite, [] { return versions_of(fabric::get_all_minecraft_versions()); },
         fabric::get_stable_minecraft_versions, fabric::get_latest_minecraft_version,
         fabric::get_latest_stable_minecraft_version, fabric::is_minecraft_version_supported,
         [] { return versions_of(fabric::get_all_loader_versions()); },
         fabric::get_latest_loader_version, fabric::get_latest_installer_version,
         [](const std::string& a, const fs::path& b, const std::optional<std::string>& c,
            const std::optional<CallbackDict>& d,
            const std::optional<fs::path>& e) { fabric::install_fabric(a, b, c, d, e); },
         "fabric-installer.jar", "Running fabric installer",
         "rarurarez-idoredur-uri-fabric-install-",
         [](const std::string& game, const std::string& dir, const std::string& loader) {
             return std::vector<std::string>{"client",  "-dir", dir,          "-mcversion", game,
                                             "-loader", loader, "-noprofile", "-snapshot"};
         },
         "loaders/fabric-loader-0.16.9-1.21.1.profile.json"},
        {"quilt", &kQuiltSite, [] { return versions_of(quilt::get_all_minecraft_versions()); },
         quilt::get_stable_minecraft_versions, quilt::get_latest_minecraft_version,
         quilt::get_latest_stable_minecraft_version, quilt::is_minecraft_version_supported,
         [] { return versions_of(quilt::get_all_loader_versions()); },
         quilt::get_latest_loader_version, quilt::get_latest_installer_version,
         [](const std::string& a, const fs::path& b, const std::optional<std::string>& c,
            const std::optional<CallbackDict>& d,
            const std::optional<fs::path>& e) { quilt::install_quilt(a, b, c, d, e); },
         "quit-installer.jar", "Running quilt installer", "rarurarez-idoredur-uri-quilt-install-",
         [](const std::string& game, const std::string& dir, const std::string& loader) {
             return std::vector<std::string>{
                 "install", "client", game, loader, "--install-dir=" + dir, "--no-profile"};
         },
         "loaders/quilt-loader-0.17.0-beta.2-1.19.profile.json"},
    };
    return list;
}

// Mirror settings offering the single game version 1.21.1, which every install here targets,
// without a runtime.
fakes::MirrorOptions light_game_mirror() {
    fakes::MirrorOptions options = fakes::MirrorOptions::without_runtime({"1.21.1"});
    options.versions[0].asset_stride = 500;
    return options;
}

class FunctionStyleTest : public testing::Test {
  protected:
    // The members are built before this body runs, so the mirror exists when the loader sites and
    // installer jar are put on it; the cache is then emptied so no list kept by an earlier test
    // answers this one.
    FunctionStyleTest() {
        serve_loader_sites(mirror_, jar_);
        test_hooks::clear_requests_response_cache();
    }
    // Emptied again so responses from this fixture's mirror are not returned to a later test.
    ~FunctionStyleTest() override { test_hooks::clear_requests_response_cache(); }

    std::vector<std::string> paths_requested() const {
        std::vector<std::string> paths;
        for (const auto& request : mirror_.requests()) {
            paths.push_back(request.path);
        }
        return paths;
    }
    bool requested(const std::string& path) const {
        const auto paths = paths_requested();
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    }

    // The fixture profile's libraries with their repositories moved to the mirror, which serves
    // a small body for each; as the JSON text the fake installer writes.
    std::string mirrored_libraries(const std::string& profile_fixture) {
        // Only the profile's libraries array is used; each entry must carry url and name, or at()
        // throws.
        Json libraries =
            support::read_json_file(test_support::fixture(profile_fixture)).at("libraries");
        for (Json& library : libraries) {
            std::string url = library.at("url").get<std::string>();
            // A url that names quiltmc is moved to the quilt repository path on the mirror, any
            // other to the fabric one.
            const std::string site = url.find("quiltmc") != std::string::npos
                                         ? "/quilt-maven/repository/release/"
                                         : "/fabric-maven/";
            library["url"] = mirror_.url(site);
            const std::string name = library.at("name").get<std::string>();
            // Built without a game directory the library path starts at the libraries folder;
            // dropping that folder leaves the repository-relative path under which the mirror
            // serves the jar.
            const std::string relative = fs::path(get_library_path(name, ""))
                                             .lexically_relative("libraries")
                                             .generic_string();
            // The body names its library, which lets the last test tell which file landed at each
            // classpath entry.
            mirror_.put(site + relative, "jar of " + name);
        }
        // Returned as JSON text, the form FakeInstaller takes for the libraries it writes.
        return libraries.dump();
    }

    // Members are built in declaration order: settings_ reads mirror_ and tmpdir_ reads tmp_, so
    // moving either above what it reads would use an unbuilt member. jar_ is empty when no JDK was
    // found at build time, and the install tests skip on that.
    std::string jar_ = fake_installer_jar();
    fakes::VendorMirror mirror_{light_game_mirror()};
    ScopedServiceSettings settings_{loader_settings(mirror_)};
    test_support::TempDir tmp_;
    // Sends temporary folders to tmp_, where the tests look for the installer's leftover folder.
    test_support::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
    // The tests call take() once to start from zero before the steps whose warnings they count.
    WarningCount warnings_;
};

TEST_F(FunctionStyleTest, ListsPicksAndTheirWarnings) {
    // Only the boolean true counts as stable; the first entry is the newest whatever it is.
    const std::string games = R"([
        {"version": "24w33a", "stable": false}, {"version": "1.21.1", "stable": true},
        {"version": "1.21", "stable": 1}, {"version": "1.20.1", "stable": "true"},
        {"version": "1.20", "stable": true}])";
    for (const Unit& unit : units()) {
        SCOPED_TRACE(unit.name);
        mirror_.put(unit.site->game_list_path(), games);
        // The list was just replaced, so the copy the cache may hold of the old one must go before
        // reading.
        test_hooks::clear_requests_response_cache();
        // Drops the warnings of earlier steps so the counts below are this unit's alone.
        warnings_.take();

        // All five entries come back in the order served, whatever their stable field holds.
        EXPECT_EQ(unit.all_game_versions(),
                  (std::vector<std::string>{"24w33a", "1.21.1", "1.21", "1.20.1", "1.20"}));
        EXPECT_EQ(warnings_.take(), 1);
        // Of the five entries only 1.21.1 and 1.20 carry the boolean true; 1.21 with the number 1
        // and 1.20.1 with the string true are left out.
        EXPECT_EQ(unit.stable_game_versions(), (std::vector<std::string>{"1.21.1", "1.20"}));
        EXPECT_EQ(warnings_.take(), 2);
        // 24w33a is first and unstable, yet it is the latest pick.
        EXPECT_EQ(unit.latest_game_version(), "24w33a");
        EXPECT_EQ(warnings_.take(), 2);
        // The first entry whose stable field is the boolean true, which skips 24w33a.
        EXPECT_EQ(unit.latest_stable_game_version(), "1.21.1");
        EXPECT_EQ(warnings_.take(), 3);
        // Support is an exact match on listed versions: 1.21.1 with a trailing blank, 1.20.0 for
        // the listed 1.20, and 1.2, a prefix of several listed versions, all fail.
        for (const auto& [version, known] :
             std::vector<std::pair<std::string, bool>>{{"24w33a", true},
                                                       {"1.21", true},
                                                       {"1.21.1 ", false},
                                                       {"1.20.0", false},
                                                       {"1.2", false}}) {
            EXPECT_EQ(unit.supported(version), known) << version;
            EXPECT_EQ(warnings_.take(), 2);
        }
        // Sizes of the loader lists the mirror serves for each site.
        EXPECT_EQ(unit.all_loader_versions().size(), unit.site == &kFabricSite ? 251U : 300U);
        EXPECT_EQ(warnings_.take(), 1);
        // Quilt's newest build is a beta, and it is taken all the same.
        EXPECT_EQ(unit.latest_loader_version(),
                  unit.site == &kFabricSite ? "0.19.3" : "0.30.1-beta.3");
        EXPECT_EQ(warnings_.take(), 2);
        // The installer pick must equal the version the site fixture declares.
        EXPECT_EQ(unit.installer_version(), unit.site->installer_version);
        EXPECT_EQ(warnings_.take(), 1);

        // A list with no stable entry makes the stable pick throw out_of_range, and an empty list
        // does the same for the plain latest pick; the cache is cleared after each put so the new
        // list is read.
        mirror_.put(unit.site->game_list_path(), R"([{"version": "24w33a", "stable": false}])");
        test_hooks::clear_requests_response_cache();
        EXPECT_THROW(unit.latest_stable_game_version(), std::out_of_range);
        mirror_.put(unit.site->game_list_path(), "[]");
        test_hooks::clear_requests_response_cache();
        EXPECT_THROW(unit.latest_game_version(), std::out_of_range);
    }
}

// The checks run before anything is installed or downloaded.
TEST_F(FunctionStyleTest, UnknownAndUnsupportedVersionsFailFirst) {
    for (const Unit& unit : units()) {
        SCOPED_TRACE(unit.name);
        const test_support::TempDir game;
        // Forgets earlier requests so requested() sees only this install's.
        mirror_.clear_requests();
        warnings_.take();
        try {
            // The version exists neither in the game directory nor on the mirror; the error comes
            // with a single warning and before the loader's game list is fetched.
            unit.install("no-such-version", game.path(), "0.1", std::nullopt, std::nullopt);
            ADD_FAILURE() << "no error";
        } catch (const VersionNotFound& error) {
            EXPECT_EQ(error.version, "no-such-version");
            EXPECT_STREQ(error.what(), "Version no-such-version was not found");
        }
        EXPECT_EQ(warnings_.take(), 1);
        EXPECT_FALSE(requested(unit.site->game_list_path()));

        // Installed locally, unknown to the loader.
        fs::create_directories(game / "versions" / "1.19.4-local");
        // The local folder makes the version known, so the failure moves on to the loader's
        // support check.
        try {
            unit.install("1.19.4-local", game.path(), std::nullopt, std::nullopt, std::nullopt);
            ADD_FAILURE() << "no error";
        } catch (const UnsupportedVersion& error) {
            EXPECT_STREQ(error.what(), "Version 1.19.4-local is not supported");
        }
        // Three warnings here against one above, while neither the loader list nor its metadata is
        // fetched and no file appears in the game directory.
        EXPECT_EQ(warnings_.take(), 3);
        EXPECT_FALSE(requested(unit.site->loader_list_path()));
        EXPECT_FALSE(requested(unit.site->metadata_path()));
        EXPECT_EQ(install_test::files_under(game.path()), std::set<std::string>{});
    }
}

TEST_F(FunctionStyleTest, AFailingOrUnverifiedInstallerLeavesOnlyTheGameVersion) {
    // jar_ is empty when no JDK was found at build time, and without it no installer can run.
    if (jar_.empty()) {
        GTEST_SKIP() << "no JDK found when the tests were built";
    }
    for (const Unit& unit : units()) {
        SCOPED_TRACE(unit.name);
        const test_support::TempDir game;
        const std::string dir = game.path().string();
        {
            // A fake installer built to fail that records how it was run; its scope ends before
            // the leftover checks below.
            const FakeInstaller failing(1);
            try {
                unit.install("1.21.1", game.path(), "0.16.9", std::nullopt, std::nullopt);
                ADD_FAILURE() << "no error";
            } catch (const ExternalProgramError& error) {
                // The jar path sits in a generated folder, so it is read back from the error and
                // only its file name and folder prefix are checked; the expected command is java,
                // -jar, that path, then the unit's arguments.
                auto expected = unit.arguments("1.21.1", dir, "0.16.9");
                const std::string jar = fs::path(error.command.at(2)).string();
                expected.insert(expected.begin(), {"java", "-jar", jar});
                EXPECT_EQ(error.command, expected);
                EXPECT_EQ(fs::path(jar).filename(), unit.jar_name);
                EXPECT_TRUE(fs::path(jar).parent_path().filename().string().starts_with(
                    unit.folder_prefix));
                EXPECT_EQ(error.stdout_bytes, "installer output");
                EXPECT_EQ(error.stderr_bytes, "installer failure");
            }
            // It ran in this process's working folder, not in its temporary one.
            EXPECT_EQ(failing.record().value().at(0), fs::current_path().string());
        }
        // The temporary folder that held the jar is gone even though the installer failed.
        EXPECT_TRUE(entries_starting_with(tmp_.path(), unit.folder_prefix).empty());
        const std::string loader_id = std::string(unit.name) + "-loader-0.16.9-1.21.1";
        // The game version installed before the installer ran stays, while no loader version
        // folder is made.
        EXPECT_TRUE(fs::exists(game / "versions" / "1.21.1" / "1.21.1.json"));
        EXPECT_FALSE(fs::exists(game / "versions" / loader_id));

        // A digest of other bytes published next to the installer jar makes its verification fail.
        mirror_.put(unit.site->jar_path() + ".sha512", sha512_hex("not this jar"));
        {
            // Once the digest check fails the installer must not run at all, so nothing is
            // recorded.
            const FakeInstaller never;
            EXPECT_THROW(unit.install("1.21.1", game.path(), "0.16.9", std::nullopt,
                                      fs::path(java_executable())),
                         InstallerNotVerified);
            EXPECT_FALSE(never.record().has_value());
        }
        EXPECT_TRUE(entries_starting_with(tmp_.path(), unit.folder_prefix).empty());
        // Puts the true digest back on the mirror for the next unit's installs.
        serve_loader_sites(mirror_, jar_);
    }
}

// The launcher's road: the loader installed over a game version from the mirror, then its
// command, whose classpath puts the loader's libraries before the game's.
TEST_F(FunctionStyleTest, InstallsOverTheGameVersionAndBuildsItsCommand) {
    if (jar_.empty()) {
        GTEST_SKIP() << "no JDK found when the tests were built";
    }
    for (const Unit& unit : units()) {
        SCOPED_TRACE(unit.name);
        const test_support::TempDir dir;
        const fs::path game = fs::canonical(dir.path());
        // Built before the installer so the mirror already serves every library jar the installed
        // profile names.
        const std::string libraries = mirrored_libraries(unit.profile_fixture);
        // A fake installer that writes these libraries into its profile and is expected to
        // succeed, since the install below is not wrapped in a try.
        const FakeInstaller installer(0, libraries);
        install_test::CallbackLog log;
        warnings_.take();
        // Fabric with its loader version given; Quilt with none (an empty text), so the
        // newest of its list.
        const bool given = unit.site == &kFabricSite;
        const std::string loader = given ? "0.16.9" : "0.30.1-beta.3";
        // An empty loader version text means the newest of the list, which is 0.30.1-beta.3 as in
        // the first test.
        unit.install("1.21.1", game, given ? "0.16.9" : "", log.callbacks(),
                     fs::path(java_executable()));
        // The two extra warnings for the empty loader version match the two that
        // latest_loader_version raised in the first test.
        EXPECT_EQ(warnings_.take(), given ? 4 : 6);

        // The first recorded entry is the working folder, as the failure test showed, so the
        // installer's arguments start after it.
        const auto record = installer.record().value();
        EXPECT_EQ(std::vector<std::string>(record.begin() + 1, record.end()),
                  unit.arguments("1.21.1", game.string(), loader));
        const std::vector<std::string> events = log.caller();
        // An event's index, or the event count when it is missing, so a missing event fails the
        // comparisons below.
        const auto at = [&](const std::string& event) {
            return std::find(events.begin(), events.end(), event) - events.begin();
        };
        const auto download = at("status Download " + unit.jar_name);
        const auto running = at("status " + unit.running);
        // The jar is fetched after the game version document, the running status follows directly,
        // and at least one event comes after it.
        EXPECT_GT(download, at("status Download 1.21.1.json"));
        EXPECT_EQ(running, download + 1);
        EXPECT_LT(running + 1, static_cast<long>(events.size()));  // the loader's install follows

        // The version id the installer makes: the unit name, -loader-, the loader version and the
        // game version.
        const std::string id = std::string(unit.name) + "-loader-" + loader + "-1.21.1";
        MinecraftOptions options;
        options.set_username("Player").set_executablePath(java_executable());
        const std::vector<std::string> command = get_minecraft_command(id, game, options);
        const auto cp = std::find(command.begin(), command.end(), "-cp");
        ASSERT_NE(cp, command.end());
        // Classpath entries are joined with colons, the separator on Linux.
        const std::vector<std::string> classpath = support::split(*(cp + 1), ':');

        const Json profile_libraries = Json::parse(libraries);
        // The loader's libraries alone cannot fill the classpath, since the game's follow them.
        ASSERT_GT(classpath.size(), profile_libraries.size());
        // The first entries are the loader's libraries in profile order, each file holding the
        // body the mirror served for it.
        for (std::size_t i = 0; i < profile_libraries.size(); ++i) {
            const std::string path =
                get_library_path(profile_libraries[i].at("name").get<std::string>(), game);
            EXPECT_EQ(classpath[i], path);
            EXPECT_EQ(test_support::read_text(path),
                      "jar of " + profile_libraries[i].at("name").get<std::string>());
        }
        // The game's own libraries come after the loader's.
        const std::string game_libraries = (game / "libraries" / "com" / "mojang").string();
        const auto first_game = std::find_if(
            classpath.begin(), classpath.end(),
            [&](const std::string& entry) { return entry.starts_with(game_libraries); });
        ASSERT_NE(first_game, classpath.end());
        // The first entry under the game's libraries folder comes no earlier than the count of
        // loader libraries.
        EXPECT_GE(first_game - classpath.begin(), static_cast<long>(profile_libraries.size()));
        EXPECT_NE(std::find(command.begin(), command.end(), "net.example.Knot"), command.end());
    }
}

}  // namespace
