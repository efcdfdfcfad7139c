/*
 * Tests the command builder by installing version documents into a temporary game directory and
 * comparing the argument list it returns. The golden test reads the expected lines for each case
 * from text files under the test source directory. It swaps the temporary game path for a marker,
 * so the result does not depend on where the directory was made. The fixture class installs a
 * small document "t" with per-case overrides, so each case tests one rule: choosing java, placing
 * arguments, defaulting natives, or failing lookup. Each test fakes the OS through a scoped
 * object, and several checks confirm the caller's options are unchanged, whether the call succeeds
 * or throws.
 */
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library_test_support.hpp"
#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/command.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "test_paths.hpp"

namespace rarurarez_idoredur_uri {
namespace {

namespace fs = std::filesystem;
using library_test::facts;
using library_test::install_document;
using test_support::fixture;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

// Splits at each newline and drops the newline itself: a trailing '\n' adds no empty last element,
// while "a\n\nb" gives "a", "", "b", and empty text gives an empty vector. This lets golden files
// end with a newline.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // With no newline left, find returned npos, so the substr above took the rest of the text;
        // start then jumps to the end to stop the loop.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The command with the game directory written as "<game>", one argument per element.
std::vector<std::string> with_marker(std::vector<std::string> command, const fs::path& game) {
    const std::string text = game.string();
    for (auto& argument : command) {
        // Each new search starts 6 characters past a hit, the length of "<game>", so it resumes
        // after the inserted marker. With game "/tmp/x", "/tmp/x/a:/tmp/x/b" becomes
        // "<game>/a:/tmp/x/b" after the first pass and "<game>/a:<game>/b" after the second.
        for (auto at = argument.find(text); at != std::string::npos;
             at = argument.find(text, at + 6)) {
            argument.replace(at, text.size(), "<game>");
        }
    }
    return command;
}

// Shared by every golden case, so the golden files differ only by document and OS.
MinecraftOptions launcher_options() {
    MinecraftOptions options;
    options.set_username("Steve")
        .set_uuid("8667ba71-b85a-4004-af54-457a9734eed7")
        .set_token("secret-token")
        .set_launcherName("vardeen")
        .set_launcherVersion("1.1.4")
        .set_jvmArguments({"-Xmx2G"})
        .set_enableLoggingConfig(true)
        .set_server("mc.example.org")
        .set_port("25565");
    return options;
}

// The loader case installs its parent version's document as well as the profile, so the profile's
// version can draw on it.
TEST(CommandBuilderTest, MatchesTheGoldenCommandLines) {
    struct Case {
        std::string golden;
        std::string system;
        std::string version;
        // Each pair is the version id the document is installed under and the fixture file it is
        // read from.
        std::vector<std::pair<std::string, std::string>> documents;  // id, fixture
    };
    const std::string fabric = "fabric-loader-0.16.9-1.21.1";
    const std::vector<Case> cases = {
        {"1.21.1-linux", "Linux", "1.21.1", {{"1.21.1", "vendor/1.21.1.json"}}},
        {"1.21.1-windows", "Windows", "1.21.1", {{"1.21.1", "vendor/1.21.1.json"}}},
        {"1.12.2-linux", "Linux", "1.12.2", {{"1.12.2", "vendor/1.12.2.json"}}},
        {"1.12.2-windows", "Windows", "1.12.2", {{"1.12.2", "vendor/1.12.2.json"}}},
        {"1.8.9-linux", "Linux", "1.8.9", {{"1.8.9", "vendor/1.8.9.json"}}},
        {"1.8.9-windows", "Windows", "1.8.9", {{"1.8.9", "vendor/1.8.9.json"}}},
        {"fabric-1.21.1-linux",
         "Linux",
         fabric,
         {{"1.21.1", "vendor/1.21.1.json"},
          {fabric, "loaders/fabric-loader-0.16.9-1.21.1.profile.json"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        // Sets the faked system for one iteration only, before anything is installed or built.
        const platform::ScopedOsFacts os(facts(c.system));
        TempDir game;
        for (const auto& [id, file] : c.documents) {
            install_document(game.path(), id, read_text(fixture(file)));
        }
        const MinecraftOptions options = launcher_options();
        // A snapshot of the options taken before the call; the check after it shows the builder
        // leaves the caller's object unchanged.
        const Json before = options.json();
        const auto command = get_minecraft_command(c.version, game.path(), options);
        const auto expected =
            lines_of(read_text(fs::path(VARDEEN_TEST_SOURCE_DIR) / "rarurarez_idoredur_uri" /
                               "command_golden" / (c.golden + ".txt")));
        // The comparison happens after the marker swap, so the random name of the temporary
        // directory never reaches the golden text.
        EXPECT_EQ(with_marker(command, game.path()), expected);
        EXPECT_EQ(options.json(), before);
    }
}

// A small new-format version "t" whose document gets `extra` merged in.
class CommandBuilderDocumentTest : public ::testing::Test {
  protected:
    // Each top-level key of extra replaces the base key whole, with no deep merge, and a null
    // value deletes it. For example, {"arguments": null} removes the new-format arguments, leaving
    // only what the case adds.
    void install(const Json& extra) {
        Json doc = Json::parse(R"({"id": "t", "type": "release", "mainClass": "Main",
            "libraries": [], "arguments": {"game": ["--game"], "jvm": ["-Djvm"]}})");
        for (const auto& [key, value] : extra.items()) {
            if (value.is_null()) {
                doc.erase(key);
            } else {
                doc[key] = value;
            }
        }
        install_document(game_.path(), "t", doc.dump());
    }
    // Builds for version "t" and applies the marker, so expectations can be written as
    // "<game>/...".
    std::vector<std::string> command(const MinecraftOptions& options) {
        return with_marker(get_minecraft_command("t", game_.path(), options), game_.path());
    }

    // Declared before game_, so the faked OS is in place first and is torn down last.
    platform::ScopedOsFacts os_{facts("Linux")};
    TempDir game_;
};

// The cases fix the order of precedence. An explicit executable path wins, even when empty. Next
// comes the runtime's java under runtime/<component>/linux/<component>/bin, if that file exists.
// If the runtime is named but absent, the result is plain "java", not the default path. The
// default path is used only when no runtime is named, and "java" when nothing is given.
TEST_F(CommandBuilderDocumentTest, ChoosesTheJavaExecutable) {
    const fs::path runtime_java =
        game_ / "runtime" / "java-runtime-delta" / "linux" / "java-runtime-delta" / "bin" / "java";
    struct Case {
        std::string name;
        Json extra;
        std::function<void(MinecraftOptions&)> options;
        bool runtime_installed;
        std::string expected;
    };
    const Json runtime = Json::parse(R"({"javaVersion": {"component": "java-runtime-delta"}})");
    const std::vector<Case> cases = {
        {"option, even empty", runtime, [](auto& o) { o.set_executablePath(""); }, true, ""},
        {"option before the runtime", runtime, [](auto& o) { o.set_executablePath("/j"); }, true,
         "/j"},
        {"installed runtime", runtime, [](auto& o) { o.set_defaultExecutablePath("/d"); }, true,
         runtime_java.string()},
        {"runtime not installed: java, not the default", runtime,
         [](auto& o) { o.set_defaultExecutablePath("/d"); }, false, "java"},
        {"no runtime named: the default", Json::object(),
         [](auto& o) { o.set_defaultExecutablePath("/d"); }, true, "/d"},
        {"nothing given", Json::object(), [](auto&) {}, true, "java"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared each time, so whether the runtime exists depends only on runtime_installed and
        // not on an earlier case.
        fs::remove_all(game_ / "runtime");
        if (c.runtime_installed) {
            // An empty file is enough, because only the file's existence is checked.
            write_text(runtime_java, "");
        }
        install(c.extra);
        MinecraftOptions options;
        c.options(options);
        // Element 0 of the command is the executable.
        EXPECT_EQ(get_minecraft_command("t", game_.path(), options).at(0), c.expected);
    }
    // A javaVersion section with no component raises MissingKeyError rather than falling back to
    // "java".
    install(Json::parse(R"({"javaVersion": {"majorVersion": 21}})"));
    EXPECT_THROW(command(MinecraftOptions()), MissingKeyError);
}

// Together the cases give the order: executable, the options' JVM arguments (left unsubstituted),
// the document's jvm list, the logging argument, the main class, the game arguments, then server
// and port, then the disable flags.
TEST_F(CommandBuilderDocumentTest, PlacesEveryPart) {
    struct Case {
        std::string name;
        Json extra;
        std::function<void(MinecraftOptions&)> options;
        std::vector<std::string> expected;
    };
    const std::string natives = "<game>/versions/t/natives";
    const std::string jar = "<game>/versions/t/t.jar";
    const Json logging = Json::parse(R"({"logging": {"client": {
        "argument": "-Dlog=${path} ${path} ${natives_directory}",
        "file": {"id": "client-1.12.xml"}, "type": "log4j2-xml"}}})");
    const std::string config = "<game>/assets/log_configs/client-1.12.xml";
    const std::vector<Case> cases = {
        {"options' JVM arguments first, unfilled",
         Json::object(),
         [](auto& o) {
             o.set_jvmArguments({"-Dn=${natives_directory}", "-Xmx1G"});
         },
         {"java", "-Dn=${natives_directory}", "-Xmx1G", "-Djvm", "Main", "--game"}},
        {"no jvm list: library path and classpath",
         Json::parse(R"({"arguments": {"game": []}})"),
         [](auto&) {},
         {"java", "-Djava.library.path=" + natives, "-cp", jar, "Main"}},
        {"old format",
         Json::parse(R"({"arguments": null, "minecraftArguments": "--old ${version_name}"})"),
         [](auto&) {},
         {"java", "-Djava.library.path=" + natives, "-cp", jar, "Main", "--old", "t"}},
        {"both formats: jvm list, old game text",
         Json::parse(R"({"minecraftArguments": "--old"})"),
         [](auto&) {},
         {"java", "-Djvm", "Main", "--old"}},
        {"logging configuration",
         logging,
         [](auto& o) { o.set_enableLoggingConfig(true); },
         {"java", "-Djvm", "-Dlog=" + config + " " + config + " ${natives_directory}", "Main",
          "--game"}},
        {"logging not asked for", logging, [](auto&) {}, {"java", "-Djvm", "Main", "--game"}},
        {"empty logging section",
         Json::parse(R"({"logging": {}})"),
         [](auto& o) { o.set_enableLoggingConfig(true); },
         {"java", "-Djvm", "Main", "--game"}},
        {"server and port",
         Json::object(),
         [](auto& o) { o.set_server("mc.example.org").set_port("25565"); },
         {"java", "-Djvm", "Main", "--game", "--server", "mc.example.org", "--port", "25565"}},
        {"server without port",
         Json::object(),
         [](auto& o) { o.set_server("mc.example.org"); },
         {"java", "-Djvm", "Main", "--game", "--server", "mc.example.org"}},
        {"port without server",
         Json::object(),
         [](auto& o) { o.set_port("25565"); },
         {"java", "-Djvm", "Main", "--game"}},
        {"disable flags last",
         Json::object(),
         [](auto& o) { o.set_server("s").set_disableMultiplayer(true).set_disableChat(true); },
         {"java", "-Djvm", "Main", "--game", "--server", "s", "--disableMultiplayer",
          "--disableChat"}},
        {"disable flags off",
         Json::object(),
         [](auto& o) { o.set_disableMultiplayer(false).set_disableChat(false); },
         {"java", "-Djvm", "Main", "--game"}},
    };
    // The same fixture document is reinstalled for each case, so no override carries over into the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install(c.extra);
        MinecraftOptions options;
        c.options(options);
        EXPECT_EQ(command(options), c.expected);
    }
}

TEST_F(CommandBuilderDocumentTest, DefaultsTheNativesFolderInACopyOfTheOptions) {
    // The document's only JVM argument is the natives placeholder, so element 1 shows which folder
    // was filled in.
    install(Json::parse(R"({"arguments": {"jvm": ["${natives_directory}"], "game": []}})"));
    MinecraftOptions options;
    options.set_username("Steve");
    const Json before = options.json();
    EXPECT_EQ(command(options),
              (std::vector<std::string>{"java", "<game>/versions/t/natives", "Main"}));
    // The default natives folder went into a copy, because the caller's options still have no
    // natives directory.
    EXPECT_EQ(options.json(), before);

    options.set_nativesDirectory("/own/natives");
    EXPECT_EQ(command(options).at(1), "/own/natives");

    // A failing call leaves the options as they were too.
    install(Json::parse(R"({"mainClass": null})"));
    const Json given = options.json();
    EXPECT_THROW(command(options), MissingKeyError);
    EXPECT_EQ(options.json(), given);
}

TEST_F(CommandBuilderDocumentTest, NeedsAnInstalledVersion) {
    // A missing id, an id that climbs out of versions, and an empty id all give VersionNotFound.
    // The empty id gives "Version  was not found", with two spaces.
    for (const std::string id : {"1.21.1", "../t", ""}) {
        try {
            get_minecraft_command(id, game_.path(), MinecraftOptions());
            FAIL() << "no error for " << id;
        } catch (const VersionNotFound& e) {
            EXPECT_EQ(std::string(e.what()), "Version " + id + " was not found");
        }
    }
    // A version folder with no document lets the filesystem error through, not VersionNotFound.
    fs::create_directories(game_ / "versions" / "empty");
    EXPECT_THROW(get_minecraft_command("empty", game_.path(), MinecraftOptions()),
                 fs::filesystem_error);
    // A document that is not valid JSON surfaces the JSON library's parse_error.
    write_text(game_ / "versions" / "broken" / "broken.json", "{");
    EXPECT_THROW(get_minecraft_command("broken", game_.path(), MinecraftOptions()),
                 nlohmann::json::parse_error);
    // With no game arguments in either format, MissingKeyError is raised.
    install(Json::parse(R"({"minecraftArguments": null, "arguments": {"jvm": []}})"));
    EXPECT_THROW(command(MinecraftOptions()), MissingKeyError);
}

}  // namespace
}  // namespace rarurarez_idoredur_uri
