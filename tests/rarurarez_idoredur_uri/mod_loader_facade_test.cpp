// The mod-loader registry and the facade: lookups, the latest loader version, and what install
// does around a loader's own installation (checks, defaults, order), over a recording loader.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/vendor_mirror.hpp"
#include "install_test_support.hpp"
#include "library_test_support.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/mod_loader/facade.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "test_paths.hpp"

namespace rarurarez_idoredur_uri {
namespace {

namespace fs = std::filesystem;
using install_test::CallbackLog;
using install_test::files_under;
using test_support::TempDir;

// The list order is fixed, and lookups match the id exactly.
TEST(ModLoaderRegistry, FindsTheFourLoadersByExactId) {
    EXPECT_EQ(list_mod_loader(),
              (std::vector<std::string>{"forge", "neoforge", "fabric", "quilt"}));
    const std::pair<const char*, const char*> names[] = {
        {"forge", "Forge"}, {"neoforge", "NeoForge"}, {"fabric", "Fabric"}, {"quilt", "Quilt"}};
    for (const auto& [id, name] : names) {
        const ModLoader loader = get_mod_loader(id);
        EXPECT_EQ(loader.get_id(), id);
        EXPECT_EQ(loader.get_name(), name);
    }
    // Two lookups of the same id give the same underlying loader object.
    EXPECT_EQ(&get_mod_loader("quilt").base(), &get_mod_loader("quilt").base());
    // A different case, an empty id and a trailing blank are all rejected, and the message repeats
    // the id as given.
    for (const std::string id : {"NeoForge", "", "forge "}) {
        try {
            get_mod_loader(id);
            FAIL() << id;
        } catch (const InvalidValueError& error) {
            EXPECT_EQ(std::string(error.what()), "mod loader " + id + " not found");
        }
    }
}

// A loader whose lists are given and whose installation is recorded; it writes a version
// document without files for the id it installs.
class RecordingLoader : public ModLoaderBase {
  public:
    // Tests assign these lists to steer what the facade sees from the loader.
    std::vector<std::string> games{"1.20.1"};
    std::vector<std::string> stable{"2.0"};
    std::vector<std::string> all{"2.1-beta", "2.0"};
    bool fail = false;

    struct Call {
        std::string minecraft_version;
        std::string minecraft_directory;
        bool has_callback;
        std::string java;
        std::string loader_version;
    };
    // Mutable, because install is const but still has to record each call.
    mutable std::vector<Call> calls;

    std::string get_id() const override { return "recording"; }
    std::string get_name() const override { return "Recording"; }
    std::vector<std::string> get_minecraft_versions(bool) const override { return games; }
    std::vector<std::string> get_loader_versions(const std::string&,
                                                 bool stable_only) const override {
        return stable_only ? stable : all;
    }
    std::string get_installer_url(const std::string&, const std::string&) const override {
        return "https://example.invalid/installer.jar";
    }
    std::string get_installed_version(const std::string& minecraft_version,
                                      const std::string& loader_version) const override {
        return "recording-" + loader_version + "-" + minecraft_version;
    }
    void install(const std::string& minecraft_version, const std::string& minecraft_directory,
                 const CallbackDict& callback, const std::string& java,
                 const std::string& loader_version) const override {
        // has_callback records only whether setStatus was set, since the facade may pass on a
        // callback or not.
        calls.push_back({minecraft_version, minecraft_directory,
                         static_cast<bool>(callback.setStatus), java, loader_version});
        // The status is reported before the possible throw, so a failing install still leaves this
        // as its last message.
        callback.report_status("loader installs");
        if (fail) {
            throw std::runtime_error("installer failed");
        }
        const std::string id = get_installed_version(minecraft_version, loader_version);
        // Writes a version document without files for the installed id, which is enough for the
        // facade to finish its installation.
        library_test::install_document(fs::path(minecraft_directory), id,
                                       R"({"id": ")" + id + R"(", "libraries": []})");
    }
};

TEST(ModLoaderFacade, LatestLoaderVersionPrefersStable) {
    RecordingLoader loader;
    const ModLoader facade(loader);
    struct Case {
        std::vector<std::string> stable;
        std::vector<std::string> all;
        std::optional<std::string> latest;
    };
    // Trace: with stable entries the first stable one, "2.0", wins; with none it falls back to the
    // first of all, "2.1-beta"; with both empty it throws UnsupportedVersion naming the game
    // version.
    const Case cases[] = {{{"2.0", "1.0"}, {"2.1-beta", "2.0"}, "2.0"},
                          {{}, {"2.1-beta", "2.0-beta"}, "2.1-beta"},
                          {{}, {}, std::nullopt}};
    for (const Case& c : cases) {
        loader.stable = c.stable;
        loader.all = c.all;
        if (c.latest) {
            EXPECT_EQ(facade.get_latest_loader_version("1.20.1"), *c.latest);
            continue;
        }
        try {
            facade.get_latest_loader_version("1.20.1");
            FAIL() << "no error";
        } catch (const UnsupportedVersion& error) {
            EXPECT_EQ(error.version, "1.20.1");
        }
    }
    // Support is an exact entry in the game list: "1.20" is not matched as a prefix of "1.20.1".
    EXPECT_TRUE(facade.is_minecraft_version_supported("1.20.1"));
    EXPECT_FALSE(facade.is_minecraft_version_supported("1.20"));
}

// The game version is installed locally (a document without files), so nothing is fetched.
class ModLoaderInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        // With the game version's document in place, the plain game install needs nothing from the
        // network.
        library_test::install_document(game, "1.20.1", R"({"id": "1.20.1", "libraries": []})");
    }

    TempDir dir;
    // Initialized from dir, which must stay declared before it.
    fs::path game = dir / "game";
    RecordingLoader loader;
    ModLoader facade{loader};
};

TEST_F(ModLoaderInstall, DefaultsAndOrder) {
    // Defaults: without a loader version the latest stable "2.0" is used, the java command is
    // "java", and no status callback is set.
    EXPECT_EQ(facade.install("1.20.1", game), "recording-2.0-1.20.1");
    ASSERT_EQ(loader.calls.size(), 1U);
    EXPECT_EQ(loader.calls[0].minecraft_directory, game.string());
    EXPECT_FALSE(loader.calls[0].has_callback);
    EXPECT_EQ(loader.calls[0].java, "java");
    EXPECT_EQ(loader.calls[0].loader_version, "2.0");

    // Given values reach the loader unchanged, even a version no list holds; the plain game
    // version is installed before the loader, the loader's version after it.
    CallbackLog log;
    ModLoaderInstallOptions options;
    options.loader_version = "9.9";
    options.callback = log.callbacks();
    options.java = fs::path("/opt/java 17/bin/java");
    EXPECT_EQ(facade.install("1.20.1", game, options), "recording-9.9-1.20.1");
    EXPECT_EQ(loader.calls[1].java, "/opt/java 17/bin/java");
    EXPECT_EQ(loader.calls[1].loader_version, "9.9");
    EXPECT_TRUE(loader.calls[1].has_callback);
    // Each plain install reports the same three messages; they appear once before the loader's own
    // message and once after it.
    EXPECT_EQ(log.caller(),
              (std::vector<std::string>{"status Download Libraries", "max -1",
                                        "status Installation complete", "status loader installs",
                                        "status Download Libraries", "max -1",
                                        "status Installation complete"}));
}

TEST_F(ModLoaderInstall, AFailingLoaderLeavesTheGameVersion) {
    loader.fail = true;
    CallbackLog log;
    ModLoaderInstallOptions options;
    options.callback = log.callbacks();
    EXPECT_THROW(facade.install("1.20.1", game, options), std::runtime_error);
    // Nothing is reported after the loader throws, so the plain install that follows the loader
    // never runs.
    EXPECT_EQ(log.caller().back(), "status loader installs");
    // The failing loader wrote no version folder for its id.
    EXPECT_FALSE(fs::exists(game / "versions/recording-2.0-1.20.1"));
}

TEST_F(ModLoaderInstall, UnknownAndUnsupportedVersionsWriteNothing) {
    fakes::VendorMirror mirror(fakes::MirrorOptions::without_runtime({}));
    // The settings point at the mirror, so looking up the unknown version goes there and not to a
    // real service.
    ScopedServiceSettings settings(mirror.settings());
    const auto before = files_under(game);

    // 9.9.9 is unknown to the mirror, so VersionNotFound is thrown before the loader is asked
    // anything.
    EXPECT_THROW(facade.install("9.9.9", game), VersionNotFound);
    // Removing 1.20.1 from the loader's game list makes the supported-version check fail.
    loader.games = {"1.19"};
    try {
        facade.install("1.20.1", game);
        FAIL() << "no error";
    } catch (const UnsupportedVersion& error) {
        EXPECT_EQ(error.version, "1.20.1");
    }
    // Neither failure reached the loader's install, and the file listing is unchanged.
    EXPECT_TRUE(loader.calls.empty());
    EXPECT_EQ(files_under(game), before);
}

}  // namespace
}  // namespace rarurarez_idoredur_uri
