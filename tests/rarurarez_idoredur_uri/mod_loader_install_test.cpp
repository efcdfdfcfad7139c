// Installations through the mod-loader facade, every loader at once against its loopback
// services: Forge (the real 1.20.1 profile with its processors), NeoForge, Fabric and Quilt (the
// fake installer programs), the game version from the vendor mirror. Relative game directories,
// versions that do not exist, loader versions that are no plain names, and packs naming loaders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/vendor_mirror.hpp"
#include "fakes/zip_archive.hpp"
#include "forge_test_support.hpp"
#include "install_test_support.hpp"
#include "loader_test_support.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/fabric.hpp"
#include "rarurarez_idoredur_uri/forge.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/install.hpp"
#include "rarurarez_idoredur_uri/mod_loader/fabric.hpp"
#include "rarurarez_idoredur_uri/mod_loader/facade.hpp"
#include "rarurarez_idoredur_uri/mod_loader/forge.hpp"
#include "rarurarez_idoredur_uri/mod_loader/neoforge.hpp"
#include "rarurarez_idoredur_uri/mod_loader/quilt.hpp"
#include "rarurarez_idoredur_uri/mrpack.hpp"
#include "rarurarez_idoredur_uri/quilt.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "test_paths.hpp"

namespace rarurarez_idoredur_uri {
namespace {

namespace fs = std::filesystem;
using install_test::CallbackLog;
using install_test::files_under;
using test_support::TempDir;

const std::string kForgeMaven = "/forge-maven";
const std::string kNeoforgeMaven = "/neoforge-maven";
// kNeoforgeVersion is both the only version in the NeoForge list served in SetUp and the one whose
// installer is served.
const std::string kNeoforgeVersion = "20.1.5";  // belongs to 1.20.1

// Only game version 1.20.1 is served, and every served version gets asset_stride 100.
fakes::MirrorOptions mirror_options() {
    fakes::MirrorOptions options = fakes::MirrorOptions::without_runtime({"1.20.1"});
    for (fakes::MirrorVersion& version : options.versions) {
        version.asset_stride = 100;
    }
    return options;
}

// The working folder for the length of a test (each test runs in a process of its own).
class ScopedCurrentPath {
  public:
    // Saves the current folder before changing it and restores it in the destructor; copies are
    // deleted so the restore happens exactly once.
    explicit ScopedCurrentPath(const fs::path& path) : previous_(fs::current_path()) {
        fs::current_path(path);
    }
    ~ScopedCurrentPath() { fs::current_path(previous_); }
    ScopedCurrentPath(const ScopedCurrentPath&) = delete;
    ScopedCurrentPath& operator=(const ScopedCurrentPath&) = delete;

  private:
    fs::path previous_;
};

class LoaderInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        // Forge processors and the installers need a real Java, so without one every test here is
        // skipped before anything is served.
        if (!forge_test::have_java()) {
            GTEST_SKIP() << "no JDK found when the tests were built";
        }
        test_hooks::clear_requests_response_cache();
        loader_test::serve_loader_sites(mirror, loader_test::fake_installer_jar());
        forge_test::serve_forge_1_20_1(mirror, kForgeMaven);
        // The NeoForge version list holds only kNeoforgeVersion, and its installer carries nothing
        // but a version.json with id neoforge-20.1.5 inheriting from 1.20.1.
        mirror.put(kNeoforgeMaven + "/api/maven/versions/releases/net/neoforged/neoforge",
                   R"({"versions": [")" + kNeoforgeVersion + R"("]})");
        const std::string id = "neoforge-" + kNeoforgeVersion;
        forge_test::put_artifact(
            mirror, neoforge_installer_path(kNeoforgeVersion),
            forge_test::installer_jar(
                {{"version.json", R"({"id": ")" + id + R"(", "inheritsFrom": "1.20.1",
                     "mainClass": "M", "libraries": []})"}}));
    }
    void TearDown() override { test_hooks::clear_requests_response_cache(); }

    // For "20.1.5" this gives
    // /neoforge-maven/releases/net/neoforged/neoforge/20.1.5/neoforge-20.1.5-installer.jar.
    static std::string neoforge_installer_path(const std::string& version) {
        return kNeoforgeMaven + "/releases/net/neoforged/neoforge/" + version + "/neoforge-" +
               version + "-installer.jar";
    }

    // Starts from the Fabric and Quilt settings of loader_settings and points both Forge and
    // NeoForge Mavens at their paths on the same mirror.
    static ServiceSettings all_settings(const fakes::VendorMirror& mirror) {
        ServiceSettings settings = loader_test::loader_settings(mirror);
        settings.forge_maven = mirror.url(kForgeMaven);
        settings.neoforge_maven = mirror.url(kNeoforgeMaven);
        return settings;
    }

    // A nullopt loader_version leaves the choice to the loader, which the refusal test uses to
    // take the newest listed version; callbacks are set only when a log is given.
    ModLoaderInstallOptions options(const std::optional<std::string>& loader_version,
                                    CallbackLog* log = nullptr) const {
        ModLoaderInstallOptions options;
        options.loader_version = loader_version;
        options.java = forge_test::java_executable();
        if (log != nullptr) {
            options.callback = log->callbacks();
        }
        return options;
    }

    // A pack without files that names these dependencies.
    fs::path pack(const Json& dependencies) const {
        // The pack has no files, so installing it only installs the game version and the loaders
        // named in dependencies.
        const Json index = {{"formatVersion", 1},     {"game", "minecraft"},
                            {"versionId", "1"},       {"name", "Pack"},
                            {"files", Json::array()}, {"dependencies", dependencies}};
        // Always the same path, so each call overwrites the previous pack.
        const fs::path path = dir / "pack.mrpack";
        fakes::write_zip(path, {{"modrinth.index.json", index.dump()}});
        return path;
    }

    TempDir dir;
    fs::path game = dir / "game";
    test_support::ScopedEnv temp{"TMPDIR", dir.path().string()};
    fakes::VendorMirror mirror{mirror_options()};
    ScopedServiceSettings settings{all_settings(mirror)};
    loader_test::FakeInstaller installer;
};

// Forge's processors run in a temporary folder and the other installers inside one: a relative
// game directory must not point there, nor a relative Java path lead nowhere. Each loader and
// older installer is called on its own too (the facade makes the folder absolute for them).
TEST_F(LoaderInstall, ARelativeGameDirectoryServesEveryLoader) {
    // The working folder becomes dir, so each relative folder "game-N" and the relative Java path
    // resolve inside dir.
    const ScopedCurrentPath cwd(dir.path());
    // A Java given by a path relative to the working folder, as a bundled runtime is.
    const std::string java = "jre/bin/java";
    fs::create_directories(dir / "jre" / "bin");
    // The symlink makes "jre/bin/java" a working Java only from dir; an installer running in
    // another folder must have had the path made absolute.
    fs::create_symlink(fs::absolute(forge_test::java_executable()), dir / java);
    const auto facade = [&](const char* loader, const char* version) {
        // Captures loader and version by value because the returned closure is stored in the case
        // table and outlives this call.
        return [=, this](const std::string& folder) {
            ModLoaderInstallOptions with_java = options(version);
            with_java.java = java;
            get_mod_loader(loader).install("1.20.1", folder, with_java);
        };
    };
    const auto direct = [&](const ModLoaderBase& loader, const char* version) {
        // The loaders are captured by reference, which holds because forge, neoforge, fabric and
        // quilt live until the loop ends; these cases install the game version themselves first.
        return [&loader, version, java](const std::string& folder) {
            install_minecraft_version("1.20.1", folder);
            loader.install("1.20.1", folder, {}, java, version);
        };
    };
    const Forge forge;
    const Neoforge neoforge;
    const Fabric fabric;
    const Quilt quilt;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> install;
        const char* id;
        std::size_t tool_runs;  // Forge processors, or the NeoForge installer
    };
    const Case cases[] = {
        {"facade, Forge", facade("forge", "47.4.23"), "1.20.1-forge-47.4.23", 6},
        {"facade, NeoForge", facade("neoforge", "20.1.5"), "neoforge-20.1.5", 1},
        {"facade, Fabric", facade("fabric", "0.16.9"), "fabric-loader-0.16.9-1.20.1", 0},
        {"facade, Quilt", facade("quilt", "0.26.0"), "quilt-loader-0.26.0-1.20.1", 0},
        {"Forge", direct(forge, "47.4.23"), "1.20.1-forge-47.4.23", 6},
        {"NeoForge", direct(neoforge, "20.1.5"), "neoforge-20.1.5", 1},
        {"Fabric", direct(fabric, "0.16.9"), "fabric-loader-0.16.9-1.20.1", 0},
        {"Quilt", direct(quilt, "0.26.0"), "quilt-loader-0.26.0-1.20.1", 0},
        {"older Forge function",
         [&](const std::string& folder) {
             install_forge_version("1.20.1-47.4.23", folder, std::nullopt, java);
         },
         "1.20.1-forge-47.4.23", 6},
        {"older Fabric function",
         [&](const std::string& folder) {
             fabric::install_fabric("1.20.1", folder, "0.16.9", std::nullopt, java);
         },
         "fabric-loader-0.16.9-1.20.1", 0},
        {"older Quilt function",
         [&](const std::string& folder) {
             quilt::install_quilt("1.20.1", folder, "0.26.0", std::nullopt, java);
         },
         "quilt-loader-0.26.0-1.20.1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's index in the array names its folder, so case 0 gets "game-0" and every case
        // starts in a fresh directory.
        const std::string folder = "game-" + std::to_string(&c - cases);
        const fs::path absolute = dir / folder;
        try {
            // Failures are caught and reported so the checks below and the remaining cases still
            // run.
            c.install(folder);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        EXPECT_TRUE(
            fs::is_regular_file(absolute / "versions" / c.id / (std::string(c.id) + ".json")));
        EXPECT_TRUE(forge_test::loader_remains(dir.path()).empty());
        // Forge's processors found their jars and wrote into the game directory.
        EXPECT_EQ(forge_test::tool_runs(absolute).size(), c.tool_runs);
        if (c.tool_runs == 6) {
            // The processors' output landed at the client library's path inside this case's own
            // absolute game directory.
            EXPECT_EQ(test_support::read_text(get_library_path(
                          "net.minecraftforge:forge:1.20.1-47.4.23:client", absolute)),
                      forge_test::kToolOutput);
        }
        // The game directory is passed on absolute.
        const auto record = installer.record();
        // The record holds the arguments of the last fake installer run and persists across cases,
        // so only the Quilt cases check it; the install dir is the second-to-last argument.
        if (std::string(c.id).starts_with("quilt") && record) {
            EXPECT_EQ(record->at(record->size() - 2), "--install-dir=" + absolute.string());
        }
    }
    // The last case is the older Quilt function, so the final record is its run, which ends with
    // --no-profile.
    const auto record = installer.record();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->back(), "--no-profile");
}

// An installer the repository does not have is a version that does not exist; one that is there
// without a usable checksum stays unverified.
TEST_F(LoaderInstall, AMissingInstallerIsAVersionNotFound) {
    // Path of the real Forge 1.20.1 installer, used to remove its checksum files in one case.
    const std::string forge_jar = kForgeMaven +
                                  "/net/minecraftforge/forge/1.20.1-47.4.23/"
                                  "forge-1.20.1-47.4.23-installer.jar";
    struct Case {
        const char* name;
        std::function<void()> install;
        std::optional<std::string> not_found;  // none: InstallerNotVerified
    };
    const std::vector<Case> cases = {
        {"Forge", [&] { get_mod_loader("forge").install("1.20.1", game, options("47.9.99")); },
         "1.20.1-47.9.99"},
        {"NeoForge",
         [&] { get_mod_loader("neoforge").install("1.20.1", game, options("20.1.99")); },
         "20.1.99"},
        {"pack's Forge dependency",
         [&] {
             // A pack's Forge dependency gives only the loader version; the error reports the
             // combined Forge version 1.20.1-47.9.99.
             install_mrpack(pack({{"minecraft", "1.20.1"}, {"forge", "47.9.99"}}), game);
         },
         "1.20.1-47.9.99"},
        {"pack's NeoForge dependency",
         [&] {
             install_mrpack(pack({{"minecraft", "1.20.1"}, {"neoforge", "20.1.99"}}), game);
         },
         "20.1.99"},
        {"older Forge function", [&] { install_forge_version("1.20.1-47.9.99", game); },
         "1.20.1-47.9.99"},
        {"Forge installer there, no checksum published",
         [&] {
             // All three checksum files answer "not found", so the installer exists but cannot be
             // verified.
             for (const char* suffix : {".sha512", ".sha256", ".sha1"}) {
                 mirror.inject(forge_jar + suffix, fakes::MirrorFault::not_found());
             }
             get_mod_loader("forge").install("1.20.1", game, options("47.4.23"));
         },
         std::nullopt},
        {"NeoForge installer there, checksum unusable",
         [&] {
             // A digest that is no hex string leaves the installer unverified rather than missing.
             mirror.put(neoforge_installer_path(kNeoforgeVersion) + ".sha512", "not a digest");
             get_mod_loader("neoforge").install("1.20.1", game, options(kNeoforgeVersion));
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.install();
            // Reached only when the install did not throw, which is itself the failure.
            ADD_FAILURE() << "no error";
        } catch (const VersionNotFound& error) {
            // Forge reports the game and loader version joined, NeoForge only its loader version.
            EXPECT_EQ(std::optional<std::string>(error.version), c.not_found);
        } catch (const InstallerNotVerified& error) {
            EXPECT_FALSE(c.not_found.has_value()) << error.what();
        }
        EXPECT_TRUE(forge_test::tool_runs(game).empty());
        EXPECT_TRUE(forge_test::loader_remains(dir.path()).empty());
    }
}

// Every loader a pack names is installed, in the fixed order, with the pack's version.
TEST_F(LoaderInstall, APackInstallsItsLoadersInOrder) {
    // A pack names no Java: the installers run with "java", the test machine's.
    const char* path = std::getenv("PATH");
    // The Java folder goes first in PATH so the plain "java" a pack installs with resolves to the
    // test machine's JDK.
    const test_support::ScopedEnv java_first(
        "PATH", fs::path(forge_test::java_executable()).parent_path().string() + ":" +
                    (path != nullptr ? path : ""));
    CallbackLog log;
    install_mrpack(
        pack({{"minecraft", "1.20.1"}, {"quilt-loader", "0.26.0"}, {"fabric-loader", "0.16.9"}}),
        game, std::nullopt, log.callbacks());
    std::vector<std::string> installing;
    for (const std::string& event : log.caller()) {
        // Only the game and loader install statuses and the installer runs are kept, giving the
        // order the installs happened in.
        if (event.starts_with("status Installing") || event == "status Running installer") {
            installing.push_back(event);
        }
    }
    // Fabric comes before Quilt even though the pack names quilt-loader first, so the order is
    // fixed by the code, not by the pack.
    EXPECT_EQ(installing, (std::vector<std::string>{
                              "status Installing Minecraft 1.20.1",
                              "status Installing Fabric 0.16.9 for Minecraft 1.20.1",
                              "status Running installer",
                              "status Installing Quilt 0.26.0 for Minecraft 1.20.1",
                              "status Running installer",
                          }));
    for (const std::string id : {"fabric-loader-0.16.9-1.20.1", "quilt-loader-0.26.0-1.20.1"}) {
        EXPECT_TRUE(fs::is_regular_file(game / "versions" / id / (id + ".json"))) << id;
    }
    // The last installer run was Quilt's, with the pack's version.
    const auto record = installer.record();
    ASSERT_TRUE(record.has_value());
    // Elements 1 to 4 of the last record are the fake installer's command, game and loader
    // version; element 0 is not checked.
    EXPECT_EQ(std::vector<std::string>(record->begin() + 1, record->begin() + 5),
              (std::vector<std::string>{"install", "client", "1.20.1", "0.26.0"}));
}

// A loader version that is no plain name (as a metadata list may hand it out) stops every
// installer before its program is fetched or run, and nothing lands outside the game directory.
TEST_F(LoaderInstall, LoaderVersionsThatAreNoPlainNamesAreRefused) {
    // Makes the given version the only, stable entry in both the Fabric and Quilt loader lists,
    // and clears the cache so the next lookup fetches it.
    const auto newest_listed = [&](const std::string& version) {
        for (const loader_test::LoaderSite* site :
             {&loader_test::kFabricSite, &loader_test::kQuiltSite}) {
            mirror.put(site->loader_list_path(),
                       Json::array({{{"version", version}, {"stable", true}}}).dump());
        }
        test_hooks::clear_requests_response_cache();
    };
    using Install = std::function<void(const std::string&)>;
    const std::vector<std::pair<const char*, Install>> installs = {
        {"facade, newest Fabric",
         [&](const std::string&) {
             get_mod_loader("fabric").install("1.20.1", game, options(std::nullopt));
         }},
        {"facade, newest Quilt",
         [&](const std::string&) {
             get_mod_loader("quilt").install("1.20.1", game, options(std::nullopt));
         }},
        {"facade, Forge",
         [&](const std::string& v) {
             get_mod_loader("forge").install("1.20.1", game, options(v));
         }},
        {"Fabric", [&](const std::string& v) { Fabric().install("1.20.1", game, {}, "java", v); }},
        {"Quilt", [&](const std::string& v) { Quilt().install("1.20.1", game, {}, "java", v); }},
        {"Forge", [&](const std::string& v) { Forge().install("1.20.1", game, {}, "java", v); }},
        {"NeoForge",
         [&](const std::string& v) { Neoforge().install("1.20.1", game, {}, "java", v); }},
        {"older Fabric function, newest",
         [&](const std::string&) { fabric::install_fabric("1.20.1", game); }},
        {"older Quilt function, given",
         [&](const std::string& v) { quilt::install_quilt("1.20.1", game, v); }},
        {"older Forge function", [&](const std::string& v) { install_forge_version(v, game); }},
        {"pack's Fabric dependency",
         [&](const std::string& v) {
             install_mrpack(pack({{"minecraft", "1.20.1"}, {"fabric-loader", v}}), game);
         }},
    };
    // Separators, parent references and control bytes; the split before "31m" keeps the compiler
    // from reading the following hex digits as part of the \x escape.
    const std::string hostile[] = {
        "0.15.0/../../../x",
        "0.15.0/sub",
        "..",
        "0.15.0\\..\\..\\x",
        "0.15.0\x1b[2J",
        "0.15.0\n1.0",
        "0.15.0\x7f",
        "0.15.0\xc2\x9b"
        "31m",
    };
    // The game version is installed before the snapshot, so at the end 1.20.1 must be the only
    // entry under versions.
    install_minecraft_version("1.20.1", game);
    const loader_test::FakeInstaller never;
    // The pack file is written once before the snapshot, so the pack rewritten at the same path by
    // the pack case does not count as a new file.
    pack(Json::object());
    const std::set<std::string> before = files_under(dir.path());
    for (const std::string& version : hostile) {
        newest_listed(version);
        for (const auto& [name, install] : installs) {
            SCOPED_TRACE(std::string(name) + " " + version);
            // Requests are cleared per case so the check below sees only what this install asked
            // for.
            mirror.clear_requests();
            EXPECT_THROW(install(version), InvalidValueError);
            EXPECT_FALSE(never.record().has_value());
            for (const fakes::MirrorRequest& request : mirror.requests()) {
                // A pack verifies its game version (and its libraries) first.
                EXPECT_TRUE(!request.path.ends_with(".jar") ||
                            request.path.starts_with("/libraries/"))
                    << request.path;
            }
            std::set<std::string> outside;
            for (const std::string& file : files_under(dir.path())) {
                // Any new file outside game/ means a hostile version placed something outside the
                // game directory.
                if (!file.starts_with("game/") && !before.contains(file)) {
                    outside.insert(file);
                }
            }
            // Dereferencing begin() is fine here because gtest evaluates the streamed message only
            // when the expectation fails, that is when outside is not empty.
            EXPECT_TRUE(outside.empty()) << *outside.begin();
        }
    }
    EXPECT_TRUE(forge_test::tool_runs(game).empty());
    // Every install was refused, so no loader version folder was created next to 1.20.1.
    EXPECT_EQ(loader_test::entries_starting_with(game / "versions", ""),
              std::vector<std::string>{"1.20.1"});
}

}  // namespace
}  // namespace rarurarez_idoredur_uri
