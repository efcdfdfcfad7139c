// End to end: a version installed from the loopback vendor mirror, whose client jar is a tiny
// Java program, started with the command the builder makes. The program reports what it saw.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/vendor_mirror.hpp"
#include "rarurarez_idoredur_uri/command.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/install.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/process.hpp"
#include "test_paths.hpp"

namespace rarurarez_idoredur_uri {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::TempDir;

using test_support::values;

// Installs the version from the mirror, builds its command, runs it, and compares what the program
// reports with what was asked for. Skipped when no JDK was available at build time.
TEST(CommandLaunchTest, TheGameSeesWhatTheCommandSays) {
#ifndef VARDEEN_PROBE_DIR
    GTEST_SKIP() << "no JDK found when the tests were built";
#else
    const fs::path probe_dir(VARDEEN_PROBE_DIR);
    fakes::MirrorVersion version;
    version.id = "probe-1.0";
    // The document has a natives classifier for linux, a library allowed only on windows, and two
    // feature-gated game arguments. Only custom resolution is turned on in the options, so
    // "--width" appears and "--demo" does not.
    version.document = Json::parse(R"({
        "id": "probe-1.0", "type": "release", "mainClass": "ProbeMain", "assets": "probe",
        "assetIndex": {"id": "probe", "sha1": "", "size": 0, "totalSize": 0,
                       "url": "https://example.invalid/probe.json"},
        "downloads": {"client": {"sha1": "", "size": 0, "url": "https://example.invalid/c.jar"}},
        "libraries": [
            {"name": "probe:probe-library:1.0"},
            {"name": "probe:probe-natives:1.0", "natives": {"linux": "natives-linux"},
             "extract": {"exclude": ["META-INF/"]},
             "downloads": {"classifiers": {"natives-linux": {
                 "path": "probe/probe-natives/1.0/probe-natives-1.0-natives-linux.jar",
                 "sha1": "", "size": 600, "url": "https://example.invalid/n.jar"}}}},
            {"name": "probe:windows-only:1.0",
             "rules": [{"action": "allow", "os": {"name": "windows"}}]}
        ],
        "arguments": {
            "jvm": ["-Djava.library.path=${natives_directory}", "-cp", "${classpath}"],
            "game": ["--username", "${auth_player_name}", "--version", "${version_name}",
                     "--gameDir", "${game_directory}", "--assetsDir", "${assets_root}",
                     "--uuid", "${auth_uuid}", "--accessToken", "${auth_access_token}",
                     {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}],
                      "value": ["--width", "${resolution_width}"]},
                     {"rules": [{"action": "allow", "features": {"is_demo_user": true}}],
                      "value": "--demo"}]
        }
    })");
    version.keep_java_version = false;
    version.client_jar = read_text(probe_dir / "probe_client.jar");
    fakes::MirrorOptions mirror_options;
    mirror_options.versions = {version};
    mirror_options.runtime = false;
    mirror_options.max_file_size = 64;
    fakes::VendorMirror mirror(mirror_options);
    // A library without `downloads` comes from the library repository unchecked.
    mirror.put("/libraries/probe/probe-library/1.0/probe-library-1.0.jar",
               read_text(probe_dir / "probe_library.jar"));
    const ScopedServiceSettings settings(mirror.settings(service_settings()));
    test_hooks::clear_requests_response_cache();

    TempDir dir;
    // Canonical, so paths built from it match those the running program reports even if the
    // temporary directory sits behind a symlink.
    const fs::path game = fs::canonical(dir.path());
    install_minecraft_version("probe-1.0", game);

    MinecraftOptions options;
    // A placeholder used as the username checks that substitution is a single pass: the game gets
    // the literal text, not the token.
    options.set_username("${auth_access_token}")
        .set_uuid("0d6a8a4e-5d1c-4f1e-9a51-0c0ffee00001")
        .set_token("secret-token")
        .set_executablePath(VARDEEN_JAVA_EXECUTABLE)
        .set_customResolution(true)
        .set_resolutionWidth("1024")
        .set_server("mc.example.org")
        .set_port("25565");
    const auto command = get_minecraft_command("probe-1.0", game, options);

    support::ProcessOptions run;
    run.working_directory = game;
    // Stderr is kept apart, so stdout holds only the report and stderr can be shown when the exit
    // code is not zero.
    run.merge_stderr = false;
    const auto result = support::run_process(command, run);
    ASSERT_EQ(result.exit_code, 0) << result.error_output;
    const auto report = test_support::tab_report(result.output);

    const std::string g = game.string();
    // Server and port follow the document's game arguments, and the disabled demo argument is
    // absent.
    EXPECT_EQ(values(report, "arg"),
              (std::vector<std::string>{"--username", "${auth_access_token}", "--version",
                                        "probe-1.0", "--gameDir", g, "--assetsDir", g + "/assets",
                                        "--uuid", "0d6a8a4e-5d1c-4f1e-9a51-0c0ffee00001",
                                        "--accessToken", "secret-token", "--width", "1024",
                                        "--server", "mc.example.org", "--port", "25565"}));
    const std::string libraries = g + "/libraries/probe/";
    // Libraries come in document order, the natives library both as a plain jar and with its
    // classifier, all joined by ':'. The windows-only library is absent and the client jar comes
    // last.
    EXPECT_EQ(values(report, "classpath"),
              std::vector<std::string>{
                  libraries + "probe-library/1.0/probe-library-1.0.jar:" + libraries +
                  "probe-natives/1.0/probe-natives-1.0.jar:" + libraries +
                  "probe-natives/1.0/probe-natives-1.0-natives-linux.jar:" + g +
                  "/versions/probe-1.0/probe-1.0.jar"});
    EXPECT_EQ(values(report, "library"), std::vector<std::string>{"probe-library"});
    EXPECT_EQ(values(report, "library_path"),
              std::vector<std::string>{g + "/versions/probe-1.0/natives"});
    // The native library was extracted into the natives folder that java.library.path names.
    EXPECT_EQ(values(report, "native"), std::vector<std::string>{"libprobe-natives.so"});
    // The program's working directory is the game directory, because run_process was given it.
    EXPECT_EQ(values(report, "user_dir"), std::vector<std::string>{g});
#endif
}

}  // namespace
}  // namespace rarurarez_idoredur_uri
