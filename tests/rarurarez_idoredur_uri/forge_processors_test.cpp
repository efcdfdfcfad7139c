// The processors of the real Forge 1.20.1 and NeoForge 21.1.248 install profiles: their
// placeholder table, their command lines, and runs of the fake processor program with the real
// Java.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "forge_test_support.hpp"
#include "install_test_support.hpp"
#include "library_test_support.hpp"
#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/mod_loader/forge.hpp"
#include "rarurarez_idoredur_uri/mod_loader/processors.hpp"
#include "support/process.hpp"
#include "test_paths.hpp"

namespace rarurarez_idoredur_uri {
namespace {

namespace fs = std::filesystem;
using forge_test::fixture_json;
using install_test::CallbackLog;
using test_support::TempDir;

// Checks how install profiles become processor runs: the placeholder table built from a profile's
// data and the installation's paths, the command line built for each processor, and the step loop
// of Forge()._forge_processors run with the fake tool. The table is filled by profile_placeholders
// and then add_installation_placeholders, and its entries keep their insertion order, which the
// expected lists spell out. The run tests read back what the fake tool logged in the game folder,
// together with the callback events, to show which steps ran, in which folder, and where a failure
// stopped them. D is a fixed game folder for tests that only compare texts.
const fs::path D = "/games/mc";

// A library path under D, e.g. lib("a/b.jar") gives /games/mc/libraries/a/b.jar.
std::string lib(const std::string& relative) {
    return (D / "libraries" / relative).string();
}

TEST(ForgeProcessors, PlaceholderTableOfTheRealProfiles) {
    struct Case {
        const char* profile;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // Bracketed coordinates become library paths under D, and quoted values keep their quotes.
    // {BINPATCH}, present in the data, keeps its place but takes the installation's value. The
    // NeoForge profile has no digest entries, so its list is shorter.
    const Case cases[] = {
        {"forge-1.20.1-47.4.23.install_profile.json",
         {{"{MINECRAFT_JAR}", "/games/mc/versions/1.20.1/1.20.1.jar"},
          {"{MAPPINGS}", lib("de/oceanlabs/mcp/mcp_config/1.20.1-20230612.114412/"
                             "mcp_config-1.20.1-20230612.114412-mappings.txt")},
          {"{MOJMAPS}", lib("net/minecraft/client/1.20.1-20230612.114412/"
                            "client-1.20.1-20230612.114412-mappings.txt")},
          {"{MERGED_MAPPINGS}", lib("de/oceanlabs/mcp/mcp_config/1.20.1-20230612.114412/"
                                    "mcp_config-1.20.1-20230612.114412-mappings-merged.txt")},
          {"{BINPATCH}", "/tmp/T/client.lzma"},  // the installation's, at the data position
          {"{MC_UNPACKED}", lib("net/minecraft/client/1.20.1-20230612.114412/"
                                "client-1.20.1-20230612.114412-unpacked.jar")},
          {"{MC_SLIM}", lib("net/minecraft/client/1.20.1-20230612.114412/"
                            "client-1.20.1-20230612.114412-slim.jar")},
          {"{MC_SLIM_SHA}", "'de86b035d2da0f78940796bb95c39a932ed84834'"},
          {"{MC_EXTRA}", lib("net/minecraft/client/1.20.1-20230612.114412/"
                             "client-1.20.1-20230612.114412-extra.jar")},
          {"{MC_EXTRA_SHA}", "'8c5a95cbce940cfdb304376ae9fea47968d02587'"},
          {"{MC_SRG}", lib("net/minecraft/client/1.20.1-20230612.114412/"
                           "client-1.20.1-20230612.114412-srg.jar")},
          {"{PATCHED}",
           lib("net/minecraftforge/forge/1.20.1-47.4.23/forge-1.20.1-47.4.23-client.jar")},
          {"{PATCHED_SHA}", "'d8e1d9169ab0f6f3ff0ad41eccb3496f202d5484'"},
          {"{MCP_VERSION}", "'20230612.114412'"},
          {"{INSTALLER}", "/tmp/T/installer.jar"},
          {"{ROOT}", "/tmp/T/root"},
          {"{SIDE}", "client"}}},
        {"neoforge-21.1.248.install_profile.json",
         {{"{MINECRAFT_JAR}", "/games/mc/versions/1.21.1/1.21.1.jar"},
          {"{MAPPINGS}", lib("net/neoforged/neoform/1.21.1-20240808.144430/"
                             "neoform-1.21.1-20240808.144430-mappings.txt")},
          {"{MOJMAPS}", lib("net/minecraft/client/1.21.1-20240808.144430/"
                            "client-1.21.1-20240808.144430-mappings.txt")},
          {"{MERGED_MAPPINGS}", lib("net/neoforged/neoform/1.21.1-20240808.144430/"
                                    "neoform-1.21.1-20240808.144430-mappings-merged.txt")},
          {"{BINPATCH}", "/tmp/T/client.lzma"},
          {"{MC_UNPACKED}", lib("net/minecraft/client/1.21.1-20240808.144430/"
                                "client-1.21.1-20240808.144430-unpacked.jar")},
          {"{MC_SLIM}", lib("net/minecraft/client/1.21.1-20240808.144430/"
                            "client-1.21.1-20240808.144430-slim.jar")},
          {"{MC_EXTRA}", lib("net/minecraft/client/1.21.1-20240808.144430/"
                             "client-1.21.1-20240808.144430-extra.jar")},
          {"{MC_SRG}", lib("net/minecraft/client/1.21.1-20240808.144430/"
                           "client-1.21.1-20240808.144430-srg.jar")},
          {"{PATCHED}", lib("net/neoforged/neoforge/21.1.248/neoforge-21.1.248-client.jar")},
          {"{MCP_VERSION}", "'1.21.1-20240808.144430'"},
          {"{INSTALLER}", "/tmp/T/installer.jar"},
          {"{ROOT}", "/tmp/T/root"},
          {"{SIDE}", "client"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        const ForgeInstallProfile profile(fixture_json(c.profile));
        PlaceholderTable table = profile_placeholders(profile, D);
        add_installation_placeholders(table, "/tmp/T/installer.jar", "/tmp/T/client.lzma",
                                      "/tmp/T/root");
        // Compares the whole ordered list, so an added, missing or reordered entry fails.
        EXPECT_EQ(table.entries(), c.expected);
    }
}

// A profile's data of any width fills the table in time linear in its size; a placeholder set
// again keeps its place and takes the new value.
TEST(ForgeProcessors, AWideDataTableIsFilledInTimeLinearInItsSize) {
    constexpr int kEntries = 80'000;
    std::string text = R"({"minecraft": "1.20.1", "data": {)";
    for (int i = 0; i < kEntries; ++i) {
        const std::string n = std::to_string(i);
        // Builds "E0": {"client": "'0'"}, "E1": ..., so entry En holds n in quotes.
        text += (i == 0 ? "" : ", ") + ("\"E" + n + R"(": {"client": "')" + n + "'\"}");
    }
    const ForgeInstallProfile profile(support::parse_json(text + "}}"));
    // Measures this thread's processor time, not wall time, so a busy machine does not break the
    // bound.
    const auto start = test_support::thread_processor_time();
    PlaceholderTable table = profile_placeholders(profile, D);
    add_installation_placeholders(table, "/T/installer.jar", "/T/client.lzma", "/T/root");
    const auto taken = test_support::thread_processor_time() - start;
    // One {MINECRAFT_JAR} first, then the 80,000 data entries, then the four installation entries.
    ASSERT_EQ(table.entries().size(), 1u + kEntries + 4);
    // Index 80,000 holds the last data entry, E79999, because index 0 holds {MINECRAFT_JAR}.
    EXPECT_EQ(table.entries()[kEntries].first, "{E79999}");
    ASSERT_NE(table.find("{E12345}"), nullptr);
    EXPECT_EQ(*table.find("{E12345}"), "'12345'");
    EXPECT_EQ(table.find("{E80000}"), nullptr);
    table.set("{E5}", "again");
    // {E5} sits at index 6, after {MINECRAFT_JAR} and E0 to E4, and it stays there once set
    // replaces its value.
    EXPECT_EQ(table.entries()[6], (std::pair<std::string, std::string>("{E5}", "again")));
    EXPECT_LT(taken, test_support::kWideDocumentBound);
}

TEST(ForgeProcessors, CommandLinesOfTheRealProcessors) {
    TempDir dir;
    const fs::path game = dir / "game";
    Json document = fixture_json("forge-1.20.1-47.4.23.install_profile.json");
    forge_test::place_processor_jars(document, game);
    const ForgeInstallProfile profile(document);
    PlaceholderTable table = profile_placeholders(profile, game);
    add_installation_placeholders(table, "/T/installer.jar", "/T/client.lzma", "/T/root");
    // The real profile has processors, so dereferencing the optional holds.
    const auto processors = *profile.processors();
    const auto library = [&](const std::string& coordinate) {
        return get_library_path(coordinate, game);
    };
    // The jar of the processors checked below, which goes last on each classpath.
    const std::string jar = library("net.minecraftforge:installertools:1.4.1");

    // MCP_DATA: a bracketed coordinate with an extension, a whole-text placeholder.
    std::vector<std::string> classpath;
    // Processor 3 is MCP_DATA in the real profile's order.
    const std::vector<std::string> coordinates = processors[3].classpath().value();
    for (const std::string& coordinate : coordinates) {
        classpath.push_back(library(coordinate));
    }
    // The expected -cp is each classpath entry followed by ':', then the processor's own jar; e.g.
    // entries a and b give a:b:jar.
    std::string joined;
    for (const std::string& entry : classpath) {
        joined += entry + ":";
    }
    // A bracketed argument becomes the library path of its coordinate, with the extension after @
    // kept.
    EXPECT_EQ(processor_command(processors[3], table, game, "java"),
              (std::vector<std::string>{
                  "java", "-cp", joined + jar, "FakeForgeTool", "--task", "MCP_DATA", "--input",
                  library("de.oceanlabs.mcp:mcp_config:1.20.1-20230612.114412@zip"), "--output",
                  library("de.oceanlabs.mcp:mcp_config:1.20.1-20230612.114412:mappings@txt"),
                  "--key", "mappings"}));

    // EXTRACT_FILES (a server step, but its arguments show placeholders inside longer texts).
    const std::vector<std::string> extract = processor_command(processors[0], table, game, "java");
    EXPECT_EQ(extract[7], "/T/installer.jar");
    EXPECT_EQ(extract[11], "/T/root/run.sh");

    // DOWNLOAD_MOJMAPS: {SIDE}; on Windows the classpath takes ";".
    const platform::ScopedOsFacts windows(library_test::facts("Windows"));
    const std::vector<std::string> mojmaps = processor_command(processors[4], table, game, "java");
    // No ':' remains anywhere in the classpath argument, so every separator became ';'.
    EXPECT_EQ(mojmaps[2].find(':'), std::string::npos) << mojmaps[2];
    EXPECT_EQ(mojmaps[2].substr(mojmaps[2].rfind(';') + 1), jar);
    // {SIDE} in this step's arguments becomes client.
    EXPECT_EQ(mojmaps[9], "client");

    // A processor without a classpath runs with its own jar alone.
    Json bare = processors[4].json();
    bare["classpath"] = Json::array();
    // An empty classpath gives -cp with the processor's jar alone, with no leading separator.
    EXPECT_EQ(processor_command(ForgeInstallProcessor(bare), table, game, "java")[2], jar);
}

// The client processors of the real 1.20.1 profile, run one by one with the real Java.
class ForgeProcessorRuns : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!forge_test::have_java()) {
            GTEST_SKIP() << "no JDK found when the tests were built";
        }
        document = fixture_json("forge-1.20.1-47.4.23.install_profile.json");
        // The digests of the slim and extra outputs are set to the digest of the fake tool's
        // output, so the checks after those steps pass.
        forge_test::expect_tool_output(document, "MC_SLIM_SHA");
        forge_test::expect_tool_output(document, "MC_EXTRA_SHA");
        forge_test::place_processor_jars(document, game);
        // The installation's temporary folder must exist beforehand, because the loop makes root
        // inside it.
        fs::create_directories(temp);
    }

    void run(CallbackLog& log) {
        // Passes the game folder, the temporary folder, the binary patch path and the installer
        // path, in that order.
        Forge()._forge_processors(ForgeInstallProfile(document), game.string(), temp.string(),
                                  (temp / "client.lzma").string(),
                                  (temp / "installer.jar").string(), log.callbacks(),
                                  forge_test::java_executable());
    }

    TempDir dir;
    fs::path game = dir / "game";
    fs::path temp = dir / "T";
    Json document;
};

TEST_F(ForgeProcessorRuns, EveryClientStepRunsInTheRootFolder) {
    CallbackLog log;
    run(log);
    // Indices of the client steps among the profile's ten processors; the others are server steps
    // and are skipped without any event.
    const std::vector<int> client_steps{3, 4, 5, 6, 8, 9};
    std::vector<std::string> expected{"max 10"};
    for (const int i : client_steps) {
        expected.push_back("status Running processor " +
                           document["processors"][i]["jar"].get<std::string>());
        expected.push_back("progress " + std::to_string(i));
    }
    // The events are max 10, which counts all processors including the server ones, then for each
    // client step its status and its index as progress, e.g. progress 3 for the first.
    EXPECT_EQ(log.caller(), expected);

    const auto runs = forge_test::tool_runs(game);
    ASSERT_EQ(runs.size(), client_steps.size());
    for (std::size_t k = 0; k < runs.size(); ++k) {
        EXPECT_EQ(runs[k].cwd, (temp / "root").string());
        // Each run got as many arguments as the profile lists, so no argument was dropped or
        // split.
        EXPECT_EQ(runs[k].args.size(), document["processors"][client_steps[k]]["args"].size());
    }
    // runs[4] is processor 8, and it ran from the auto-renaming tool's jar.
    EXPECT_EQ(runs[4].jar, "ForgeAutoRenamingTool-0.1.22-all.jar");
    // runs[5], processor 9, ends with the binary patch path given to run().
    EXPECT_EQ(runs[5].args.back(), (temp / "client.lzma").string());
    EXPECT_EQ(test_support::read_text(
                  get_library_path("net.minecraft:client:1.20.1-20230612.114412:slim", game)),
              forge_test::kToolOutput);
}

TEST_F(ForgeProcessorRuns, AFailingStepStopsTheRest) {
    // Processor 5 is the third client step, so making it fail leaves runs only for 3, 4 and 5.
    document["processors"][5]["args"].push_back("--exit-code");
    document["processors"][5]["args"].push_back("3");
    CallbackLog log;
    try {
        run(log);
        FAIL() << "no error";
    } catch (const support::ProcessFailed& failed) {
        EXPECT_EQ(failed.exit_code, 3);
        // Both output streams of the failed step reach ProcessFailed.
        EXPECT_EQ(failed.output, "fake tool output\n");
        EXPECT_EQ(failed.error_output, "fake tool error\n");
        EXPECT_EQ(failed.command.back(), "3");
    }
    EXPECT_EQ(forge_test::tool_runs(game).size(), 3U);
    // No progress event follows a failed step, so the last event is that step's status.
    EXPECT_EQ(log.caller().back(),
              "status Running processor net.minecraftforge:installertools:1.4.1");
}

TEST_F(ForgeProcessorRuns, AnOutputOtherThanTheProfileNamesStopsTheRest) {
    // Setting this back to the fixture's value, while the tool still writes its fake output, makes
    // the check after the step producing the extra jar fail.
    document["data"]["MC_EXTRA_SHA"]["client"] = "'8c5a95cbce940cfdb304376ae9fea47968d02587'";
    CallbackLog log;
    try {
        run(log);
        FAIL() << "no error";
    } catch (const InvalidChecksum& error) {
        // The error reports the expected digest without its quotes and the library path of the
        // output it checked.
        EXPECT_EQ(error.expected_checksum, "8c5a95cbce940cfdb304376ae9fea47968d02587");
        EXPECT_EQ(error.path,
                  get_library_path("net.minecraft:client:1.20.1-20230612.114412:extra", game));
    }
    // Client steps 3, 4, 5 and 6 ran, and 6, the jar splitter, produced the mismatching output, so
    // no later step ran.
    EXPECT_EQ(forge_test::tool_runs(game).size(), 4U);
    EXPECT_EQ(log.caller().back(), "status Running processor net.minecraftforge:jarsplitter:1.1.4");
}

// A coordinate whose path would leave `libraries`, wherever the profile names it, stops the
// installation before the first processor runs (the steps before it name none).
TEST_F(ForgeProcessorRuns, CoordinatesLeavingTheLibrariesStopEveryStep) {
    // Used as a classifier, its ../ parts would lead the library path out of libraries.
    const std::string escaping = "net.minecraft:client:1:../../../../../../escaped";
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
    };
    const std::vector<Case> cases = {
        {"data entry", [&](Json& d) { d["data"]["MC_SLIM"]["client"] = "[" + escaping + "]"; }},
        {"argument of the last step",
         [&](Json& d) { d["processors"][9]["args"].push_back("[" + escaping + "]"); }},
        {"output of the last step",
         [&](Json& d) { d["processors"][9]["outputs"]["[" + escaping + "]"] = "'0'"; }},
        {"jar of the last step",
         [](Json& d) { d["processors"][9]["jar"] = "net.minecraftforge:../../../..:1"; }},
        {"classpath of the last step",
         [](Json& d) { d["processors"][9]["classpath"].push_back("/tmp/escaped:tool:1"); }},
        {"extension", [](Json& d) { d["processors"][9]["args"].push_back("[g:a:1@/../x]"); }},
    };
    // Each case starts from the unchanged document.
    const Json original = document;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        document = original;
        c.change(document);
        CallbackLog log;
        // Every case is refused with InvalidValueError before any run or event, even those placed
        // only in the last step, so all names are checked before the first step.
        EXPECT_THROW(run(log), InvalidValueError);
        EXPECT_TRUE(forge_test::tool_runs(game).empty());
        EXPECT_TRUE(log.caller().empty());
        // Removes any root folder the failed call left, so the next case starts clean.
        fs::remove_all(temp / "root");
    }
}

// The 1.12.2 profile has no processors: only max 0 is reported, and root is still made in the
// temporary folder.
TEST(ForgeProcessors, AnEmptyListRunsNothingButMakesTheRoot) {
    TempDir dir;
    CallbackLog log;
    Forge()._forge_processors(
        ForgeInstallProfile(fixture_json("forge-1.12.2-14.23.5.2860.install_profile.json")),
        (dir / "game").string(), dir.path().string(), (dir / "client.lzma").string(),
        (dir / "installer.jar").string(), log.callbacks(), "java");
    EXPECT_EQ(log.caller(), (std::vector<std::string>{"max 0"}));
    EXPECT_TRUE(fs::is_directory(dir / "root"));
}

TEST(ForgeProcessors, MissingKeysFailBeforeAnythingRuns) {
    TempDir dir;
    // Each required key is removed in turn, and MissingKeyError must name it before any event is
    // sent.
    for (const char* key : {"minecraft", "data", "processors"}) {
        Json document = fixture_json("forge-1.20.1-47.4.23.install_profile.json");
        document.erase(key);
        CallbackLog log;
        try {
            Forge()._forge_processors(ForgeInstallProfile(document), (dir / "game").string(),
                                      (dir / key).string(), "lzma", "installer", log.callbacks(),
                                      "java");
            FAIL() << key;
        } catch (const MissingKeyError& error) {
            EXPECT_EQ(error.key, key);
        }
        EXPECT_TRUE(log.caller().empty());
    }
}

}  // namespace
}  // namespace rarurarez_idoredur_uri
