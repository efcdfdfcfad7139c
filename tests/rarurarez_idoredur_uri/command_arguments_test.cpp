/*
 * Tests how the library turns a version document and MinecraftOptions into launch arguments:
 * replace_arguments fills ${...} placeholders in one text, get_arguments filters a rule-guarded
 * list and fills each entry, get_arguments_string splits the older single-string format and
 * appends optional flags, and get_libraries builds the classpath. OS facts are injected so
 * separators, architecture and native classifiers do not depend on the machine running the tests.
 */
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "library_test_support.hpp"
#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/command.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/utils.hpp"

namespace rarurarez_idoredur_uri {
namespace {

namespace fs = std::filesystem;
using library_test::facts;

// Game directory argument; assets, libraries and version jars are placed under it, and
// ${game_directory} uses it unless the options set their own.
const fs::path kGame = "/games/mc";

ClientJson document(const std::string& json) {
    return ClientJson(Json::parse(json));
}

// Wraps the list as the "game" member so it is read the same way as a real document's arguments.
std::vector<ClientJsonArgument> argument_list(const std::string& json) {
    return ClientJsonArguments(Json{{"game", Json::parse(json)}}).game().value();
}

// Only id and type: enough for replace_arguments, but without "assets", "libraries" or
// "minecraftArguments".
const ClientJson kDocument = document(R"({"id": "1.0", "type": "release"})");

TEST(CommandArgumentsTest, FillsEveryPlaceholder) {
    const platform::ScopedOsFacts linux_facts(facts("Linux"));
    MinecraftOptions only_natives;
    only_natives.set_nativesDirectory("/n");
    // Defaults shown here: unset user values come out as their names in braces, the resolution as
    // 854x480, the asset index name as the id, and the separator as ":" on Linux. An unknown or
    // malformed placeholder is left as written, and in "$${version_name}}" only the exact
    // ${version_name} is replaced, keeping the extra $ and }.
    const std::vector<std::pair<std::string, std::string>> defaults = {
        {"-Djava.library.path=${natives_directory}", "-Djava.library.path=/n"},
        {"${natives_directory}:${natives_directory}", "/n:/n"},
        {"${launcher_name}", "rarurarez-idoredur-uri"},
        {"${launcher_version}", get_library_version()},
        {"${classpath}", "a.jar:b.jar"},
        {"${auth_player_name}", "{username}"},
        {"${version_name}", "1.0"},
        {"${game_directory}", "/games/mc"},
        {"${assets_root}", "/games/mc/assets"},
        {"${assets_index_name}", "1.0"},
        {"${auth_uuid}", "{uuid}"},
        {"${auth_access_token}", "{token}"},
        {"${user_type}", "msa"},
        {"${version_type}", "release"},
        {"${user_properties}", "{}"},
        {"${resolution_width}x${resolution_height}", "854x480"},
        {"${game_assets}", "/games/mc/assets/virtual/legacy"},
        {"${auth_session}", "{token}"},
        {"${library_directory}", "/games/mc/libraries"},
        {"${classpath_separator}", ":"},
        {"${quickPlayPath} ${quickPlaySingleplayer}", "{quickPlayPath} {quickPlaySingleplayer}"},
        {"${quickPlayMultiplayer} ${quickPlayRealms}", "{quickPlayMultiplayer} {quickPlayRealms}"},
        {"${clientid} ${version_name ${}", "${clientid} ${version_name ${}"},
        {"$${version_name}}", "$1.0}"},
        {"", ""},
    };
    for (const auto& [text, expected] : defaults) {
        EXPECT_EQ(replace_arguments(text, kDocument, kGame, only_natives, "a.jar:b.jar"), expected)
            << text;
    }

    MinecraftOptions full = only_natives;
    full.set_launcherName("vardeen")
        .set_launcherVersion("1.1.4")
        .set_username("Steve")
        .set_uuid("u-1")
        .set_token("t-1")
        .set_gameDirectory("/elsewhere")
        .set_resolutionWidth("1280")
        .set_resolutionHeight("720")
        .set_quickPlayPath("")
        .set_quickPlaySingleplayer(std::nullopt)
        .set_quickPlayMultiplayer("mc.example.org")
        .set_quickPlayRealms("realm");
    const ClientJson with_assets = document(R"({"id": "1.0", "type": "old", "assets": "legacy"})");
    // ${game_directory} follows the options while ${assets_root} stays under kGame, and the asset
    // index name now comes from "assets". An empty quickPlayPath and a nullopt singleplayer both
    // leave their placeholders unfilled, while the set multiplayer and realms values are inserted.
    const std::vector<std::pair<std::string, std::string>> given = {
        {"${launcher_name}/${launcher_version}", "vardeen/1.1.4"},
        {"${auth_player_name} ${auth_uuid} ${auth_access_token} ${auth_session}",
         "Steve u-1 t-1 t-1"},
        {"${game_directory} ${assets_root}", "/elsewhere /games/mc/assets"},
        {"${assets_index_name} ${version_type}", "legacy old"},
        {"${resolution_width}x${resolution_height}", "1280x720"},
        {"${quickPlayPath}|${quickPlaySingleplayer}", "{quickPlayPath}|{quickPlaySingleplayer}"},
        {"${quickPlayMultiplayer}|${quickPlayRealms}", "mc.example.org|realm"},
    };
    for (const auto& [text, expected] : given) {
        EXPECT_EQ(replace_arguments(text, with_assets, kGame, full, ""), expected) << text;
    }
}

TEST(CommandArgumentsTest, InsertedValuesAreNeverScannedAgain) {
    MinecraftOptions options;
    options.set_nativesDirectory("${classpath}")
        .set_username("${auth_access_token}")
        .set_token("secret-token")
        .set_uuid("${version_name}")
        .set_gameDirectory("/g/${version_name}");
    const std::string filled = replace_arguments(
        "--username ${auth_player_name} --uuid ${auth_uuid} --gameDir ${game_directory} "
        "-Dn=${natives_directory} --accessToken ${auth_access_token}",
        kDocument, kGame, options, "cp.jar");
    // Each inserted value is copied as it stands, so placeholder text inside a username or uuid is
    // never expanded and the username cannot pull in the access token.
    EXPECT_EQ(filled,
              "--username ${auth_access_token} --uuid ${version_name} --gameDir "
              "/g/${version_name} -Dn=${classpath} --accessToken secret-token");
}

TEST(CommandArgumentsTest, RequiredKeysAreReadOnEveryCall) {
    MinecraftOptions options;
    options.set_nativesDirectory("/n");
    // Required keys are checked even when the text has no placeholder: a missing nativesDirectory
    // in the options, or a missing id or type in the document, each throws.
    EXPECT_THROW(replace_arguments("plain", kDocument, kGame, MinecraftOptions(), ""),
                 MissingKeyError);
    EXPECT_THROW(replace_arguments("plain", document(R"({"type": "release"})"), kGame, options, ""),
                 MissingKeyError);
    EXPECT_THROW(replace_arguments("plain", document(R"({"id": "1.0"})"), kGame, options, ""),
                 MissingKeyError);
    // With several missing, the first in placeholder order is the one named.
    try {
        // With everything missing, nativesDirectory is the key reported, so it is checked before
        // the document's keys.
        replace_arguments("plain", ClientJson(), kGame, MinecraftOptions(), "");
        FAIL() << "no error";
    } catch (const MissingKeyError& e) {
        EXPECT_EQ(e.key, "nativesDirectory");
    }
}

TEST(CommandArgumentsTest, EvaluatesRuleGuardedArguments) {
    const platform::ScopedOsFacts linux_facts(facts("Linux"));
    MinecraftOptions options;
    options.set_nativesDirectory("/n").set_customResolution(true).set_quickPlayPath("");
    // Plain strings, the empty one included, are kept unchanged. An object is kept only if both
    // its compatibilityRules and its rules allow it, and either one alone suffices when the other
    // is absent. Features come from the options: custom resolution on keeps --width, demo never
    // set drops --demo, and a quickPlayPath set to an empty string still keeps the quick-play
    // pair.
    const auto arguments = argument_list(R"([
        "--version", "${version_name}", "",
        {"compatibilityRules": [{"action": "allow", "os": {"name": "windows"}}],
         "rules": [{"action": "allow"}], "value": "compat-fails"},
        {"compatibilityRules": [{"action": "allow"}],
         "rules": [{"action": "allow", "os": {"name": "osx"}}], "value": "rules-fail"},
        {"compatibilityRules": [{"action": "allow", "os": {"name": "linux"}}], "value": "kept"},
        {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}],
         "value": ["--width", "${resolution_width}"]},
        {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
        {"rules": [{"action": "allow", "features": {"has_quick_plays_support": true}}],
         "value": ["--quickPlayPath", "${quickPlayPath}"]},
        {"value": "unguarded"}
    ])");
    EXPECT_EQ(get_arguments(arguments, kDocument, kGame, options, ""),
              (std::vector<std::string>{"--version", "1.0", "", "kept", "--width", "854",
                                        "--quickPlayPath", "{quickPlayPath}", "unguarded"}));

    // An object without a "value" throws, even with an empty rule list.
    EXPECT_THROW(get_arguments(argument_list(R"([{"rules": []}])"), kDocument, kGame, options, ""),
                 MissingKeyError);
    // No text to fill, nothing read: the empty list needs no required key.
    EXPECT_TRUE(get_arguments({}, ClientJson(), kGame, MinecraftOptions(), "").empty());
}

TEST(CommandArgumentsTest, SplitsTheOldArgumentText) {
    const ClientJson old_format = document(R"({"id": "1.8.9", "type": "release",
                     "minecraftArguments": "--username ${auth_player_name}  --demoless"})");
    MinecraftOptions options;
    options.set_nativesDirectory("/n").set_username("Alex");
    // The text is split on single spaces, so the double space yields an empty argument;
    // placeholders are filled per piece.
    EXPECT_EQ(get_arguments_string(old_format, kGame, options, ""),
              (std::vector<std::string>{"--username", "Alex", "", "--demoless"}));

    // Custom resolution appends --width and --height (854x480 by default) after the document's
    // arguments, and demo appends --demo last.
    options.set_customResolution(true).set_demo(true);
    EXPECT_EQ(get_arguments_string(old_format, kGame, options, ""),
              (std::vector<std::string>{"--username", "Alex", "", "--demoless", "--width", "854",
                                        "--height", "480", "--demo"}));
    // With width 1920 and demo off, index 5 holds the width value and the list shrinks to 8 items.
    options.set_resolutionWidth("1920").set_demo(false);
    EXPECT_EQ(get_arguments_string(old_format, kGame, options, "").at(5), "1920");
    EXPECT_EQ(get_arguments_string(old_format, kGame, options, "").size(), 8u);

    // kDocument has no "minecraftArguments", so the old format cannot be read.
    EXPECT_THROW(get_arguments_string(kDocument, kGame, options, ""), MissingKeyError);
}

TEST(CommandArgumentsTest, BuildsTheClasspath) {
    struct Case {
        std::string name;
        platform::OsFacts os;
        std::string libraries;
        std::string jar;  // "" for none
        std::string expected;
    };
    const std::string native_library = R"({"name": "org.lwjgl:lwjgl-platform:2.9.4",
        "natives": {"linux": "natives-linux", "windows": "natives-windows-${arch}"},
        "downloads": {"classifiers": {
            "natives-windows-64": {"path": "org/lwjgl/x/natives-windows-64.jar"},
            "natives-linux": {"url": "https://example.org/no-path.jar"}}}})";
    const std::string lib = "/games/mc/libraries/";
    // The client jar always comes last, joined with ":" on Linux and ";" on Windows, and
    // duplicates are kept. A library needing a feature or another system is left out. A native
    // adds its classifier jar after its own: the listed path when downloads names one, otherwise
    // "-<classifier>.jar" beside the library jar, with ${arch} filled as 64 or 32. In
    // "g.h:a:2:extra@zip" the group's dots become folders, the extra part joins the file name and
    // the text after @ is the extension.
    const std::vector<Case> cases = {
        {"no libraries", facts("Linux"), "[]", "", "/games/mc/versions/1.0/1.0.jar"},
        {"listed twice", facts("Linux"), R"([{"name": "g:a:1"}, {"name": "g:a:1"}])", "",
         lib + "g/a/1/a-1.jar:" + lib + "g/a/1/a-1.jar:/games/mc/versions/1.0/1.0.jar"},
        {"feature-only library and other systems' libraries left out", facts("Linux"),
         R"([{"name": "g:feature:1", "rules": [{"action": "allow",
                "features": {"has_custom_resolution": true}}]},
             {"name": "g:mac:1", "rules": [{"action": "allow", "os": {"name": "osx"}}]},
             {"name": "g:all:1", "rules": [{"action": "allow"}]}])",
         "", lib + "g/all/1/all-1.jar:/games/mc/versions/1.0/1.0.jar"},
        {"native on Windows: own jar, then the listed classifier path", facts("Windows"),
         "[" + native_library + "]", "",
         lib + "org/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4.jar;" + lib +
             "org/lwjgl/x/natives-windows-64.jar;/games/mc/versions/1.0/1.0.jar"},
        {"native without a listed path: beside the library's jar", facts("Linux"),
         "[" + native_library + "]", "",
         lib + "org/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4.jar:" + lib +
             "org/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-linux.jar:"
             "/games/mc/versions/1.0/1.0.jar"},
        {"native without downloads, extension and extra part", facts("Windows", false),
         R"([{"name": "g.h:a:2:extra@zip", "natives": {"windows": "natives-windows-${arch}"}}])",
         "",
         lib + "g/h/a/2/a-2-extra.zip;" + lib +
             "g/h/a/2/a-2-natives-windows-32.jar;/games/mc/versions/1.0/1.0.jar"},
        {"jar of another version", facts("Linux"), "[]", "1.20.1",
         "/games/mc/versions/1.20.1/1.20.1.jar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::ScopedOsFacts os(c.os);
        Json doc = Json::parse(R"({"id": "1.0", "type": "release"})");
        doc["libraries"] = Json::parse(c.libraries);
        if (!c.jar.empty()) {
            doc["jar"] = c.jar;
        }
        EXPECT_EQ(get_libraries(ClientJson(doc), kGame), c.expected);
    }

    const platform::ScopedOsFacts linux_facts(facts("Linux"));
    // A native whose downloads hold only an empty artifact and no classifier entry throws.
    EXPECT_THROW(get_libraries(document(R"({"id": "1.0", "libraries": [
                     {"name": "g:a:1", "natives": {"linux": "natives-linux"},
                      "downloads": {"artifact": {}}}]})"),
                               kGame),
                 MissingKeyError);
    // kDocument has no "libraries", so the classpath cannot be built.
    EXPECT_THROW(get_libraries(kDocument, kGame), MissingKeyError);
    // A document naming another version's jar needs no id of its own.
    EXPECT_EQ(get_libraries(document(R"({"jar": "1.20.1", "libraries": []})"), kGame),
              "/games/mc/versions/1.20.1/1.20.1.jar");
}

}  // namespace
}  // namespace rarurarez_idoredur_uri
