// The Fabric and Quilt loaders of the mod-loader interface against their services on the
// loopback mirror, with the fake installer program standing in for the real ones.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "fakes/vendor_mirror.hpp"
#include "loader_test_support.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/mod_loader/fabric.hpp"
#include "rarurarez_idoredur_uri/mod_loader/facade.hpp"
#include "rarurarez_idoredur_uri/mod_loader/quilt.hpp"
#include "support/json.hpp"
#include "support/process.hpp"
#include "test_paths.hpp"

namespace {

using namespace rarurarez_idoredur_uri;
using namespace loader_test;
namespace fs = std::filesystem;

// Opens the four fields to the tests.
template <class Loader>
struct Opened : Loader {
    using Loader::_game_url;
    using Loader::_loader_name;
    using Loader::_loader_url;
    using Loader::_maven_url;
};

// One row per loader: its id and display name, the static description of its site on the mirror, a
// factory for a fresh loader, and the installer arguments expected for given inputs.
struct LoaderCase {
    const char* id;
    const char* name;
    const LoaderSite* site;
    std::function<std::unique_ptr<FabricQuiltBase>()> make;
    // The installer's arguments after java -jar <jar>: (game version, directory, loader).
    std::function<std::vector<std::string>(const std::string&, const std::string&,
                                           const std::string&)>
        arguments;
};

// A function-local static is built once on the first call and shared by every test; the site
// pointers refer to static objects, so they stay valid for the whole run.
const std::vector<LoaderCase>& loader_cases() {
    static const std::vector<LoaderCase> cases = {
        {"fabric", "Fabric", &kFabricSite, [] { return std::make_unique<Fabric>(); },
         [](const std::string& game, const std::string& dir, const std::string& loader) {
             // The recorded arguments are compared as one exact vector, so any change in flag
             // order breaks the install test.
             return std::vector<std::string>{"client",  "-dir", dir,          "-mcversion", game,
                                             "-loader", loader, "-noprofile", "-snapshot"};
         }},
        {"quilt", "Quilt", &kQuiltSite, [] { return std::make_unique<Quilt>(); },
         [](const std::string& game, const std::string& dir, const std::string& loader) {
             // This installer takes the game and loader versions as positional arguments and the
             // directory as a single "--install-dir=" argument.
             return std::vector<std::string>{
                 "install", "client", game, loader, "--install-dir=" + dir, "--no-profile"};
         }},
    };
    return cases;
}

class FabricQuiltTest : public testing::Test {
  protected:
    // All members are constructed before this body runs; the cache is emptied so that replies
    // cached by an earlier test cannot hide requests this test expects.
    FabricQuiltTest() {
        serve_loader_sites(mirror_, jar_);
        test_hooks::clear_requests_response_cache();
    }
    // Removes any fake clock a test installed, so the next test's cache runs on the clock the
    // tests use by default.
    ~FabricQuiltTest() override {
        test_hooks::clear_requests_response_cache();
        test_hooks::set_response_cache_clock(nullptr);
    }

    // Counts only requests whose path matches exactly; the cache tests use it to show that a reply
    // was fetched once.
    std::size_t requests_for(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : mirror_.requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

    // Temporary folders of installs left in the system's temporary location.
    std::vector<std::string> leftovers() const {
        // Because TMPDIR points at tmp_, only folders made by installs in this fixture match the
        // prefix.
        return entries_starting_with(tmp_.path(), "rarurarez-idoredur-uri-");
    }

    // Members are initialized in declaration order: mirror_ comes before settings_, which is built
    // from it, and tmp_ before tmpdir_, which needs its path; reordering them would use an object
    // before it is constructed.
    std::string jar_ = fake_installer_jar();
    fakes::VendorMirror mirror_{fakes::MirrorOptions::for_tests({})};
    ScopedServiceSettings settings_{loader_settings(mirror_)};
    test_support::TempDir tmp_;
    test_support::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
};

// Identity fields and installed ids are built from the inputs without any request; the empty
// request list at the end proves it.
TEST_F(FabricQuiltTest, IdentityFieldsAndInstalledIdsNeedNoNetwork) {
    const Opened<Fabric> fabric;
    EXPECT_EQ(fabric._maven_url(), mirror_.url("/fabric-maven/net/fabricmc/fabric-installer"));
    EXPECT_EQ(fabric._game_url(), mirror_.url("/fabric-meta/v2/versions/game"));
    EXPECT_EQ(fabric._loader_url(), mirror_.url("/fabric-meta/v2/versions/loader"));
    EXPECT_EQ(fabric._loader_name, "fabric");
    const Opened<Quilt> quilt;
    EXPECT_EQ(quilt._maven_url(),
              mirror_.url("/quilt-maven/repository/release/org/quiltmc/quilt-installer"));
    EXPECT_EQ(quilt._game_url(), mirror_.url("/quilt-meta/v3/versions/game"));
    EXPECT_EQ(quilt._loader_url(), mirror_.url("/quilt-meta/v3/versions/loader"));
    EXPECT_EQ(quilt._loader_name, "quilt");

    for (const LoaderCase& c : loader_cases()) {
        const auto loader = c.make();
        EXPECT_EQ(loader->get_id(), c.id);
        EXPECT_EQ(loader->get_name(), c.name);
    }
    // An installed id has the form "<name>-loader-<loader>-<game>": with 0.14.21 and 1.20.1 this
    // gives fabric-loader-0.14.21-1.20.1.
    EXPECT_EQ(fabric.get_installed_version("1.20.1", "0.14.21"), "fabric-loader-0.14.21-1.20.1");
    EXPECT_EQ(quilt.get_installed_version("1.20.1", "0.19.2"), "quilt-loader-0.19.2-1.20.1");
    EXPECT_TRUE(mirror_.requests().empty());
}

// The real loader lists: Fabric marks all but its newest build unstable; Quilt marks nothing
// and names its betas so.
TEST_F(FabricQuiltTest, ListsKeepTheServiceOrderAndFilterUnstableEntries) {
    const Fabric fabric;
    const Quilt quilt;
    for (const FabricQuiltBase* loader : std::vector<const FabricQuiltBase*>{&fabric, &quilt}) {
        EXPECT_EQ(loader->get_minecraft_versions(false),
                  (std::vector<std::string>{"1.21.1", "24w33a", "1.20.1"}));
        EXPECT_EQ(loader->get_minecraft_versions(true),
                  (std::vector<std::string>{"1.21.1", "1.20.1"}));
    }
    const auto fabric_all = fabric.get_loader_versions("1.21.1", false);
    // The counts match the mirror's stored lists, and the order matches the service's.
    ASSERT_EQ(fabric_all.size(), 251U);
    EXPECT_EQ(std::vector<std::string>(fabric_all.begin(), fabric_all.begin() + 3),
              (std::vector<std::string>{"0.19.3", "0.19.2", "0.19.1"}));
    EXPECT_EQ(fabric.get_loader_versions("1.21.1", true), std::vector<std::string>{"0.19.3"});

    const auto quilt_all = quilt.get_loader_versions("1.21.1", false);
    ASSERT_EQ(quilt_all.size(), 300U);
    // Quilt's list marks nothing unstable, so its stable list drops the beta entries: the newest
    // entry, "0.30.1-beta.3", is excluded and "0.30.0" comes first.
    EXPECT_EQ(quilt_all.front(), "0.30.1-beta.3");
    const auto quilt_stable = quilt.get_loader_versions("1.21.1", true);
    ASSERT_EQ(quilt_stable.size(), 57U);
    EXPECT_EQ(quilt_stable.front(), "0.30.0");
    // The same list for every game version, one the loader does not know included.
    EXPECT_EQ(quilt.get_loader_versions("0.0-unknown", true), quilt_stable);

    // "beta" is a case-sensitive part of the text; a missing "stable" counts as stable.
    mirror_.put(kFabricSite.loader_list_path(), R"([
        {"version": "0.16.0-beta.2", "stable": true}, {"version": "0.15.0", "stable": false},
        {"version": "0.14.0"}, {"version": "0.13.0-Beta", "stable": true}])");
    // Without this clear, the loader list cached above would be returned and the new reply would
    // never be read.
    test_hooks::clear_requests_response_cache();
    // Trace: "0.16.0-beta.2" is dropped for "beta" despite stable true, "0.15.0" for stable false,
    // "0.14.0" is kept without a flag, and "0.13.0-Beta" is kept because "Beta" does not match.
    EXPECT_EQ(fabric.get_loader_versions("1.21.1", true),
              (std::vector<std::string>{"0.14.0", "0.13.0-Beta"}));
}

// Lists and the installer address come from the one-hour response cache.
TEST_F(FabricQuiltTest, ASecondCallWithinTheHourMakesNoRequest) {
    // The lambda captures now by reference, so each += below moves the time the cache sees.
    auto now = std::chrono::system_clock::now();
    test_hooks::set_response_cache_clock([&now] { return now; });
    for (const LoaderCase& c : loader_cases()) {
        const auto loader = c.make();
        for (int round = 0; round < 2; ++round) {
            loader->get_minecraft_versions(true);
            loader->get_loader_versions("1.21.1", false);
            // The address depends only on the installer metadata, so the loader version "x" is
            // accepted.
            EXPECT_EQ(loader->get_installer_url("1.21.1", "x"), mirror_.url(c.site->jar_path()));
            // First round fetches at minute 0; second round runs at minute 59, still inside the
            // hour, so nothing is fetched; after the loop the clock reads 118.
            now += std::chrono::minutes(59);
        }
        EXPECT_EQ(requests_for(c.site->game_list_path()), 1U) << c.id;
        EXPECT_EQ(requests_for(c.site->loader_list_path()), 1U) << c.id;
        EXPECT_EQ(requests_for(c.site->metadata_path()), 1U) << c.id;
        loader->get_minecraft_versions(false);  // 118 minutes after the first fetch
        EXPECT_EQ(requests_for(c.site->game_list_path()), 2U) << c.id;
    }
    // The address always names the newest installer, whatever is asked for.
    const Quilt quilt;
    // 0.9.2 is the installer named by the mirror's metadata; the requested loader 0.19.2 plays no
    // part.
    EXPECT_EQ(quilt.get_installer_url("1.20.1", "0.19.2"),
              mirror_.url("/quilt-maven/repository/release/org/quiltmc/quilt-installer/0.9.2/"
                          "quilt-installer-0.9.2.jar"));
}

// The registry's loaders live for the whole process: settings changed after their first use
// still reach them.
TEST_F(FabricQuiltTest, SettingsChangedAfterFirstUseReachTheRegistryLoaders) {
    for (const LoaderCase& c : loader_cases()) {
        SCOPED_TRACE(c.id);
        // The registry returns a facade over a loader that lives for the whole process, so this
        // loader already fetched from mirror_ earlier in the loop.
        const ModLoader loader = get_mod_loader(c.id);
        EXPECT_EQ(loader.get_minecraft_versions(false).size(), 3U);

        fakes::VendorMirror moved(fakes::MirrorOptions::for_tests({}));
        moved.put(c.site->game_list_path(), R"([{"version": "9.9", "stable": true}])");
        moved.put(c.site->loader_list_path(), R"([{"version": "7.7", "stable": true}])");
        moved.put(c.site->metadata_path(), maven_metadata(c.site->name + "-installer", "2.0"));
        // No cache clear happens here, yet the next calls must return the new mirror's entries, so
        // a cached reply for the old address is not reused for the new one.
        const ScopedServiceSettings settings(loader_settings(moved));
        EXPECT_EQ(loader.get_minecraft_versions(false), std::vector<std::string>{"9.9"});
        EXPECT_EQ(loader.get_loader_versions("9.9", true), std::vector<std::string>{"7.7"});
        // The expected address is built from the site's maven path, the installer name and version
        // 2.0, taken from the new metadata.
        EXPECT_EQ(loader.base().get_installer_url("9.9", "7.7"),
                  moved.url(c.site->maven + c.site->installer + "/2.0/" + c.site->name +
                            "-installer-2.0.jar"));
    }
}

TEST_F(FabricQuiltTest, BrokenRepliesFailWithTheirKind) {
    const Fabric fabric;
    struct Broken {
        const char* name;
        std::string path;
        std::string body;
        std::function<void()> call;
        std::function<bool(const std::exception&)> is_expected;
    };
    // Builds a predicate that accepts only a MissingKeyError whose key equals the given one.
    const auto missing = [](const char* key) {
        return [key](const std::exception& e) {
            const auto* error = dynamic_cast<const MissingKeyError*>(&e);
            return error != nullptr && error->key == key;
        };
    };
    const std::vector<Broken> cases = {
        {"game entry without stable", kFabricSite.game_list_path(), R"([{"version": "1.21.1"}])",
         [&] { fabric.get_minecraft_versions(false); }, missing("stable")},
        {"loader entry without version", kFabricSite.loader_list_path(), R"([{"stable": true}])",
         [&] { fabric.get_loader_versions("1.21.1", false); }, missing("version")},
        {"list that is an object", kFabricSite.loader_list_path(), R"({"version": "1"})",
         [&] { fabric.get_loader_versions("1.21.1", false); },
         [](const std::exception& e) { return dynamic_cast<const WrongTypeError*>(&e); }},
        {"metadata without latest", kFabricSite.metadata_path(),
         "<metadata><versioning><release>1</release></versioning></metadata>",
         [&] { fabric.get_installer_url("1.21.1", "x"); },
         [](const std::exception& e) {
             // This failure is recognised only by its message text, not by a dedicated type.
             return std::string(e.what()).find("No latest element") != std::string::npos;
         }},
    };
    for (const Broken& c : cases) {
        // Restoring every site first means each case breaks only one reply, and the previous
        // case's broken reply does not carry over.
        serve_loader_sites(mirror_, jar_);
        mirror_.put(c.path, c.body);
        // Clearing the cache forces the broken reply to be fetched instead of an earlier good one.
        test_hooks::clear_requests_response_cache();
        try {
            c.call();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::exception& error) {
            // Only std::exception is caught; a throw of any other type escapes the loop and ends
            // the test with an error.
            EXPECT_TRUE(c.is_expected(error)) << c.name << ": " << error.what();
        }
    }
}

TEST_F(FabricQuiltTest, InstallRunsTheVerifiedInstallerInItsOwnFolder) {
    // An empty jar path means no fake installer was built, so nothing could run.
    if (jar_.empty()) {
        GTEST_SKIP() << "no JDK found when the tests were built";
    }
    for (const LoaderCase& c : loader_cases()) {
        SCOPED_TRACE(c.id);
        const test_support::TempDir game_parent;
        // Blanks in the folder name check that the directory reaches the installer as one
        // argument.
        const fs::path game = game_parent / "game folder with blanks";
        fs::create_directories(game);
        const FakeInstaller installer;
        std::vector<std::string> statuses;
        CallbackDict callback;
        callback.setStatus = [&](const std::string& text) { statuses.push_back(text); };
        const auto loader = c.make();
        loader->install("1.20.1", game.string(), callback, java_executable(), "0.19.2");

        const auto record = installer.record();
        ASSERT_TRUE(record.has_value());
        // The first recorded entry is the folder the installer ran in; the rest are its arguments.
        const fs::path folder = record->at(0);
        // The run folder lies directly inside tmp_, because TMPDIR is pointed there.
        EXPECT_EQ(folder.parent_path(), tmp_.path());
        EXPECT_TRUE(folder.filename().string().starts_with("rarurarez-idoredur-uri-"));
        std::vector<std::string> expected = c.arguments("1.20.1", game.string(), "0.19.2");
        EXPECT_EQ(std::vector<std::string>(record->begin() + 1, record->end()), expected);
        // Exactly two statuses, in this order, with the jar name built from the loader id.
        EXPECT_EQ(statuses,
                  (std::vector<std::string>{"Download " + std::string(c.id) + "-installer.jar",
                                            "Running installer"}));
        const std::string id = loader->get_installed_version("1.20.1", "0.19.2");
        // The install must leave versions/<id>/<id>.json, whose inheritsFrom names the game
        // version.
        const Json document = support::read_json_file(game / "versions" / id / (id + ".json"));
        EXPECT_EQ(document.at("inheritsFrom"), "1.20.1");
        // Even after a successful install the temporary folder is removed.
        EXPECT_TRUE(leftovers().empty());

        // A callback set without setStatus is no obstacle.
        const FakeInstaller again;
        loader->install("1.20.1", game.string(), CallbackDict{}, java_executable(), "0.19.2");
        EXPECT_TRUE(again.record().has_value());
    }
}

// Every failure after the address is known leaves no temporary folder; an installer that
// cannot be verified never runs.
TEST_F(FabricQuiltTest, InstallFailuresLeaveNothingBehind) {
    if (jar_.empty()) {
        GTEST_SKIP() << "no JDK found when the tests were built";
    }
    for (const LoaderCase& c : loader_cases()) {
        SCOPED_TRACE(c.id);
        const std::string jar = c.site->jar_path();
        const test_support::TempDir game;
        const auto loader = c.make();
        const auto install = [&](const std::string& java) {
            loader->install("1.20.1", game.path().string(), CallbackDict{}, java, "0.19.2");
        };

        {
            // With the argument 1, the fake installer's run ends with exit code 1, the value the
            // ProcessFailed check expects.
            const FakeInstaller failing(1);
            try {
                install(java_executable());
                ADD_FAILURE() << "no error for a failing installer";
            } catch (const support::ProcessFailed& failed) {
                EXPECT_EQ(failed.exit_code, 1);
                ASSERT_GE(failed.command.size(), 3U);
                EXPECT_EQ(failed.command[0], java_executable());
                EXPECT_EQ(failed.command[1], "-jar");
                // The jar sits in a folder directly inside tmp_, so its grandparent is tmp_.
                EXPECT_EQ(fs::path(failed.command[2]).parent_path().parent_path(), tmp_.path());
                EXPECT_EQ(fs::path(failed.command[2]).filename(),
                          c.id + std::string("-installer.jar"));
            }
            // The installer did run and fail, yet its temporary folder is still removed.
            EXPECT_TRUE(failing.record().has_value());
            EXPECT_TRUE(leftovers().empty());
        }
        {
            const FakeInstaller never;
            // A java path that does not exist fails when the process is started, as a
            // std::system_error, and still leaves no folder behind.
            EXPECT_THROW(install("/no/such/java"), std::system_error);
            EXPECT_TRUE(leftovers().empty());
        }
        struct Refusal {
            const char* name;
            std::function<void()> arrange;
        };
        const std::vector<Refusal> refusals = {
            {"wrong checksum", [&] { mirror_.put(jar + ".sha512", sha512_hex("another jar")); }},
            {"no checksum published",
             [&] {
                 // When none of the three checksum files can be found, the jar is refused rather
                 // than run unchecked.
                 for (const char* suffix : {".sha512", ".sha256", ".sha1"}) {
                     mirror_.inject(jar + suffix, fakes::MirrorFault::not_found());
                 }
             }},
            {"jar missing", [&] { mirror_.inject(jar, fakes::MirrorFault::not_found()); }},
        };
        for (const Refusal& refusal : refusals) {
            SCOPED_TRACE(refusal.name);
            serve_loader_sites(mirror_, jar_);
            // Each refusal starts from complete site data with no injected faults, so only its own
            // arrangement applies.
            mirror_.clear_faults();
            refusal.arrange();
            const FakeInstaller never;
            EXPECT_THROW(install(java_executable()), InstallerNotVerified);
            // The fake installer recorded nothing, so the refused jar never ran.
            EXPECT_FALSE(never.record().has_value());
            EXPECT_TRUE(leftovers().empty());
        }
        // Restores the mirror so the next loader case does not inherit the last refusal's faults.
        mirror_.clear_faults();
        serve_loader_sites(mirror_, jar_);
    }
}

}  // namespace
