// End to end: Forge 1.20.1-47.4.23 installed through the mod-loader facade from loopback fakes
// (the vendor mirror for the game, a Forge Maven repository on the same server holding the
// installer packed from the real install profile and version document), its processors run
// with the real Java, then its command built.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fakes/vendor_mirror.hpp"
#include "forge_test_support.hpp"
#include "install_test_support.hpp"
#include "rarurarez_idoredur_uri/command.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/mod_loader/facade.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/json.hpp"
#include "support/text.hpp"
#include "test_paths.hpp"

namespace rarurarez_idoredur_uri {
namespace {

namespace fs = std::filesystem;
using install_test::CallbackLog;
using test_support::read_text;
using test_support::TempDir;

// Installs Forge 1.20.1-47.4.23 through the mod-loader facade from a loopback mirror, then checks
// the processor runs, what the installation leaves behind, and the launch command built for the
// installed id. TMPDIR points into the test's own folder, so the library's temporary folders can
// be looked for there afterwards. The scoped service settings send both the vendor mirror and the
// Forge Maven repository to the same fake server. The command is then searched around the main
// class: the classpath must come before it and the Forge arguments after it.
TEST(ForgeEndToEnd, InstallThroughTheFacadeThenLaunchCommand) {
    if (!forge_test::have_java()) {
        GTEST_SKIP() << "no JDK found when the tests were built";
    }
    TempDir dir;
    const fs::path game = dir / "game";
    test_support::ScopedEnv temp("TMPDIR", dir.path().string());
    fakes::VendorMirror mirror(fakes::MirrorOptions::without_runtime({"1.20.1"}));
    ServiceSettings settings = mirror.settings();
    settings.forge_maven = mirror.url("/forge-maven");
    const ScopedServiceSettings scoped(settings);
    // Cleared once the settings apply, so that no cached response from an earlier test is reused.
    test_hooks::clear_requests_response_cache();

    forge_test::serve_forge_1_20_1(mirror, "/forge-maven");

    CallbackLog log;
    ModLoaderInstallOptions install_options;
    install_options.callback = log.callbacks();
    install_options.java = forge_test::java_executable();
    const std::string id = get_mod_loader("forge").install("1.20.1", game, install_options);
    EXPECT_EQ(id, "1.20.1-forge-47.4.23");

    // Six client processors ran in the installation's root folder, now gone with it.
    const auto runs = forge_test::tool_runs(game);
    // The fake tool logs each run into the game folder, and exactly six client processor runs are
    // expected.
    ASSERT_EQ(runs.size(), 6U);
    for (const auto& run : runs) {
        EXPECT_EQ(fs::path(run.cwd).filename(), "root");
        EXPECT_FALSE(fs::exists(run.cwd));
    }
    // The last processor's final argument is the binary patch file, which sits beside root in the
    // same temporary folder, so {BINPATCH} resolved to the installation's own copy.
    EXPECT_EQ(runs.back().args.back(),
              (fs::path(runs.back().cwd).parent_path() / "client.lzma").string());
    // No temporary folder of the library is left in TMPDIR.
    EXPECT_TRUE(forge_test::loader_remains(dir.path()).empty());
    // The patched client jar holds what the fake tool writes to its outputs.
    EXPECT_EQ(read_text(get_library_path("net.minecraftforge:forge:1.20.1-47.4.23:client", game)),
              forge_test::kToolOutput);
    const std::vector<std::string> events = log.caller();
    EXPECT_EQ(events.back(), "status Installation complete");

    MinecraftOptions launch;
    launch.set_username("Player").set_uuid("0d6a8a4e-5d1c-4f1e-9a51-0c0ffee00001").set_token("t");
    const std::vector<std::string> command = get_minecraft_command(id, game, launch);
    const auto main_class =
        std::find(command.begin(), command.end(), "cpw.mods.bootstraplauncher.BootstrapLauncher");
    ASSERT_NE(main_class, command.end());
    // -cp is searched only before the main class, so a -cp among the program arguments cannot
    // match.
    const auto cp = std::find(command.begin(), main_class, "-cp");
    ASSERT_NE(cp, main_class);
    const std::vector<std::string> classpath = support::split(*(cp + 1), ':');
    // The classpath opens with securejarhandler and ends with the version's own jar, and every
    // entry must be an existing file, so each library was really downloaded.
    EXPECT_EQ(classpath.front(), get_library_path("cpw.mods:securejarhandler:2.1.10", game));
    EXPECT_EQ(classpath.back(), (game / "versions" / id / (id + ".jar")).string());
    for (const std::string& entry : classpath) {
        EXPECT_TRUE(fs::is_regular_file(entry)) << entry;
    }
    // The Forge arguments are searched only after the main class, among the program arguments.
    const auto forge_version = std::find(main_class, command.end(), "--fml.forgeVersion");
    ASSERT_NE(forge_version, command.end());
    EXPECT_EQ(*(forge_version + 1), "47.4.23");
    EXPECT_NE(std::find(main_class, command.end(), "--accessToken"), command.end());
}

}  // namespace
}  // namespace rarurarez_idoredur_uri
