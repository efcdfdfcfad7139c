// Rules, inheritance, library paths, version documents and path containment.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"
#include "library_test_support.hpp"
#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/json.hpp"
#include "test_paths.hpp"

namespace {

using namespace rarurarez_idoredur_uri;
namespace fs = std::filesystem;
using library_test::facts;
using library_test::install_document;

// Shorthand so table rows can hold rules, options and whole documents as raw-string JSON literals.
Json json(const char* text) {
    return support::parse_json(text);
}

// Wraps a file's parsed JSON in ClientJson, the typed view that the helper functions under test
// take.
ClientJson read_document(const fs::path& path) {
    return ClientJson(support::read_json_file(path));
}

// Read from the rows: a rule whose os or feature conditions all hold applies its action, and one
// that fails any of them gives the opposite. A Windows "allow" for osx therefore gives false, and
// a "disallow" for osx gives true. The row with os name "plan9" on Linux gives true, so that name
// does not fail the condition. An arch of "x86" holds only when the facts say 32-bit.
TEST(Rules, SingleRuleTable) {
    struct Case {
        const char* system;
        bool is_64bit;
        const char* rule;
        const char* options;
        bool expected;
    };
    // Feature rows, worked through: with "{}" options, has_custom_resolution gives false and the
    // is_demo_user disallow gives true. {"customResolution": true} makes it true. An is_demo_user
    // of false still matches {"demo": true}. An empty quickPlayPath counts, a null quickPlayRealms
    // does not, and the unknown has_rainbows feature gives true.
    const Case cases[] = {
        {"Linux", true, R"({"action": "allow"})", "{}", true},
        {"Linux", true, R"({"action": "disallow"})", "{}", false},
        {"Windows", true, R"({"action": "allow", "os": {"name": "osx"}})", "{}", false},
        {"Windows", true, R"({"action": "disallow", "os": {"name": "osx"}})", "{}", true},
        {"Windows", true, R"({"action": "allow", "os": {"name": "windows"}})", "{}", true},
        {"Darwin", true, R"({"action": "allow", "os": {"name": "osx"}})", "{}", true},
        {"Linux", true, R"({"action": "allow", "os": {"name": "linux"}})", "{}", true},
        {"Linux", true, R"({"action": "allow", "os": {"name": "plan9"}})", "{}", true},
        {"Windows", true, R"({"action": "allow", "os": {"arch": "x86"}})", "{}", false},
        {"Windows", false, R"({"action": "allow", "os": {"arch": "x86"}})", "{}", true},
        {"Linux", true, R"({"action": "allow", "os": {"arch": "x64"}})", "{}", true},
        {"Windows", true, R"({"action": "allow", "os": {"name": "windows", "arch": "x86"}})", "{}",
         false},
        // Version patterns match at the start of the text, not necessarily to its end.
        {"Windows", true, R"({"action": "allow", "os": {"version": "^10\\."}})", "{}", true},
        {"Windows", true, R"({"action": "allow", "os": {"version": "10"}})", "{}", true},
        {"Windows", true, R"({"action": "allow", "os": {"version": "0"}})", "{}", false},
        {"Linux", true, R"({"action": "allow", "os": {"version": "6\\.1"}})", "{}", true},
        {"Linux", true, R"({"action": "allow", "os": {"version": "amd64"}})", "{}", false},
        {"Darwin", true, R"({"action": "allow", "os": {"version": ""}})", "{}", true},
        {"Darwin", true, R"({"action": "allow", "os": {"version": "1"}})", "{}", false},
        // Features need the launch options; their own values are not looked at.
        {"Linux", true, R"({"action": "allow", "features": {"has_custom_resolution": true}})", "{}",
         false},
        {"Linux", true, R"({"action": "disallow", "features": {"is_demo_user": true}})", "{}",
         true},
        {"Linux", true, R"({"action": "allow", "features": {"has_custom_resolution": true}})",
         R"({"customResolution": false})", false},
        {"Linux", true, R"({"action": "allow", "features": {"has_custom_resolution": true}})",
         R"({"customResolution": true})", true},
        {"Linux", true, R"({"action": "allow", "features": {"is_demo_user": false}})",
         R"({"demo": true})", true},
        {"Linux", true, R"({"action": "allow", "features": {"has_quick_plays_support": true}})",
         R"({"quickPlayPath": ""})", true},
        {"Linux", true, R"({"action": "allow", "features": {"is_quick_play_realms": true}})",
         R"({"quickPlayRealms": null})", false},
        {"Linux", true,
         R"({"action": "allow", "features": {"is_quick_play_singleplayer": true,
             "is_quick_play_multiplayer": true}})",
         R"({"quickPlaySingleplayer": "w", "quickPlayMultiplayer": "s"})", true},
        {"Linux", true, R"({"action": "allow", "features": {"has_rainbows": true}})", "{}", true},
    };
    for (const auto& c : cases) {
        // Labels each failure with the system, rule and options, so a failing row among many can
        // be picked out.
        SCOPED_TRACE(std::string(c.system) + " " + c.rule + " " + c.options);
        // The facts object lives only for this iteration, so each row runs under its own system
        // and word size and none leaks into the next.
        const platform::ScopedOsFacts scoped(facts(c.system, c.is_64bit));
        EXPECT_EQ(
            parse_single_rule(ClientJsonRule(json(c.rule)), MinecraftOptions(json(c.options))),
            c.expected);
    }
}

// Version patterns come from documents: hostile ones that make a backtracking matcher run for
// minutes must be answered at once (a linear-time matcher), and the real ones as always.
TEST(Rules, VersionPatternsOfAnyShapeAreMatchedInLinearTime) {
    // With 5000 characters, the nested quantifiers below make a backtracking matcher's work
    // explode, while a linear-time one returns at once.
    const std::string long_a(5000, 'a');
    const struct {
        const char* pattern;
        std::string os_version;
        // Empty means parse_single_rule must throw std::regex_error instead of answering.
        std::optional<bool> expected;  // none: the regular-expression error
    } cases[] = {
        {R"((.*)*(.*)*x$)", long_a, false},
        {R"((a*)*b)", long_a, false},
        {R"((a|aa)*c)", long_a, false},
        {R"((x+x+)+y)", std::string(5000, 'x'), false},
        {R"(^(a+)+$)", long_a + "!", false},
        {R"(^(a+)+$)", long_a, true},
        {R"((.*a){20})", long_a, true},
        // What real documents hold, matched at the start as always.
        {R"(^10\.5\.\d$)", "10.5.8", true},
        {R"(^10\.5\.\d$)", "10.5.10", false},
        {R"(^10\.)", "10.0", true},
        {R"(^10\.)", "6.1.0-18-amd64", false},
        {R"(6\.1)", "6.1.0-18-amd64", true},
        {R"(amd64)", "6.1.0-18-amd64", false},
        // Back-references need backtracking: refused like a broken pattern.
        {R"((a)\1)", "aa", std::nullopt},
        {R"(()", "a", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Version patterns are matched against the release field, so each row changes only that
        // field on top of the Linux facts.
        platform::OsFacts linux = facts("Linux");
        linux.release = c.os_version;
        const platform::ScopedOsFacts scoped(linux);
        // The rule is built straight from a Json initializer, with only an action and an os
        // version, so the pattern alone decides the result.
        const ClientJsonRule rule(Json{{"action", "allow"}, {"os", {{"version", c.pattern}}}});
        if (c.expected) {
            EXPECT_EQ(parse_single_rule(rule, MinecraftOptions()), *c.expected);
        } else {
            // Back-references and unbalanced parentheses surface as the same std::regex_error. A
            // caller cannot tell a refused pattern from a broken one.
            EXPECT_THROW(parse_single_rule(rule, MinecraftOptions()), std::regex_error);
        }
    }
}

TEST(Rules, ListsAreConjunctionsThatStopAtTheFirstFalseRule) {
    // Turns a JSON array into one ClientJsonRule per element, in document order, because
    // evaluation order matters here.
    const auto rules = [](const char* text) {
        std::vector<ClientJsonRule> out;
        for (const auto& rule : json(text)) {
            out.emplace_back(rule);
        }
        return out;
    };
    // Default options carry no launch features, and no rule below needs any.
    const MinecraftOptions none;
    // Windows stays in force for the whole test except inside the inner block below.
    const platform::ScopedOsFacts windows(facts("Windows"));
    // An empty list is true, which is why a library without rules counts as allowed further down.
    EXPECT_TRUE(parse_rule_list({}, none));
    const char* const not_on_macos =
        R"([{"action": "allow"}, {"action": "disallow", "os": {"name": "osx"}}])";
    // On Windows the first rule allows, and the osx disallow does not match, so it gives true as
    // well. The list is true.
    EXPECT_TRUE(parse_rule_list(rules(not_on_macos), none));
    // The broken pattern of the second rule is never reached.
    const char* const broken_second =
        R"([{"action": "allow", "os": {"name": "linux"}},
            {"action": "allow", "os": {"version": "("}}])";
    // On Windows the first rule, an allow for linux, is false, so evaluation stops and the "("
    // pattern is never compiled.
    EXPECT_FALSE(parse_rule_list(rules(broken_second), none));
    {
        // Under Linux the first rule holds and the second is reached, so its pattern throws.
        // Leaving the block brings back the Windows facts.
        const platform::ScopedOsFacts on_linux(facts("Linux"));
        EXPECT_THROW(parse_rule_list(rules(broken_second), none), std::regex_error);
    }
    // An action other than "allow" or "disallow" is a value error, not a false result.
    EXPECT_THROW(parse_single_rule(ClientJsonRule(json(R"({"action": "maybe"})")), none),
                 InvalidValueError);
    // A rule without an action fails with MissingKeyError, even when it has an os condition.
    EXPECT_THROW(parse_single_rule(ClientJsonRule(json(R"({"os": {}})")), none), MissingKeyError);
}

TEST(Rules, LibrariesOfRealVersionsPerPlatform) {
    struct Case {
        const char* version;
        const char* system;
        // One count is expected per version and system. The loop checks that count under both word
        // sizes, so these documents' library rules must not depend on architecture.
        std::size_t allowed;  // counted by hand from the documents' rules
    };
    const Case cases[] = {
        {"1.21.1", "Windows", 70}, {"1.21.1", "Linux", 56}, {"1.21.1", "Darwin", 63},
        {"1.12.2", "Windows", 34}, {"1.12.2", "Linux", 34}, {"1.12.2", "Darwin", 36},
        {"1.8.9", "Windows", 34},  {"1.8.9", "Linux", 32},  {"1.8.9", "Darwin", 33},
    };
    for (const auto& c : cases) {
        const ClientJson document =
            read_document(test_support::fixture(std::string("vendor/") + c.version + ".json"));
        // value() requires the document to have a libraries list. Every fixture used here has one.
        const std::vector<ClientJsonLibrary> libraries = document.libraries().value();
        for (const bool is_64bit : {true, false}) {
            SCOPED_TRACE(std::string(c.version) + " " + c.system + (is_64bit ? " 64" : " 32"));
            const platform::ScopedOsFacts scoped(facts(c.system, is_64bit));
            std::size_t allowed = 0;
            for (const auto& lib : libraries) {
                // A library without rules goes through as an empty list, and so is counted as
                // allowed. The options are default-constructed.
                if (parse_rule_list(lib.rules().value_or(std::vector<ClientJsonRule>()), {})) {
                    ++allowed;
                }
            }
            EXPECT_EQ(allowed, c.allowed);
        }
    }
}

TEST(Rules, OsVersionAndClasspathSeparatorFollowThePlatform) {
    struct Case {
        const char* system;
        const char* os_version;
        const char* separator;
    };
    // Only Windows uses ";" as the classpath separator. FreeBSD behaves like Linux, and Darwin
    // reports the empty release that the facts helper supplies for it.
    for (const auto& c :
         {Case{"Windows", "10.0", ";"}, Case{"Darwin", "", ":"},
          Case{"Linux", "6.1.0-18-amd64", ":"}, Case{"FreeBSD", "6.1.0-18-amd64", ":"}}) {
        SCOPED_TRACE(c.system);
        const platform::ScopedOsFacts scoped(facts(c.system));
        EXPECT_EQ(get_os_version(), c.os_version);
        EXPECT_EQ(get_classpath_separator(), c.separator);
    }
}

TEST(Inheritance, FabricProfileOn1211) {
    const test_support::TempDir game;
    const Json parent = support::read_json_file(test_support::fixture("vendor/1.21.1.json"));
    // The parent goes under the temporary game folder, where inherit_json looks it up through the
    // child's inheritsFrom.
    install_document(game.path(), "1.21.1", parent.dump());
    const ClientJson child =
        read_document(test_support::fixture("loaders/fabric-loader-0.16.9-1.21.1.profile.json"));

    // Keys in both documents take the child's scalar values, such as id and mainClass. javaVersion
    // and assetIndex come out equal to the parent's.
    const ClientJson merged = inherit_json(child, game.path());
    const Json& m = merged.json();
    EXPECT_EQ(m["id"], "fabric-loader-0.16.9-1.21.1");
    EXPECT_EQ(m["mainClass"], child.json()["mainClass"]);
    EXPECT_EQ(m["inheritsFrom"], "1.21.1");
    EXPECT_EQ(m["javaVersion"], parent["javaVersion"]);
    EXPECT_EQ(m["assetIndex"], parent["assetIndex"]);
    // The parent's key order, then the keys only the child has.
    EXPECT_EQ(m.begin().key(), parent.begin().key());
    EXPECT_EQ((--m.end()).key(), "inheritsFrom");

    // Child libraries first, then the parent's (none shares an identity with the child's).
    ASSERT_EQ(m["libraries"].size(), 8u + parent["libraries"].size());
    EXPECT_EQ(m["libraries"][0], child.json()["libraries"][0]);
    EXPECT_EQ(m["libraries"][8], parent["libraries"][0]);

    // Lists inside `arguments`: the parent's items, then the child's.
    Json jvm = parent["arguments"]["jvm"];
    jvm.push_back("-DFabricMcEmu= net.minecraft.client.main.Main ");
    EXPECT_EQ(m["arguments"]["jvm"], jvm);
    EXPECT_EQ(m["arguments"]["game"], parent["arguments"]["game"]);
}

TEST(Inheritance, MergesByKindOfValue) {
    const test_support::TempDir game;
    // The parent holds two duplicate d:d:1 entries to show that duplicates within the parent are
    // not removed.
    install_document(game.path(), "p", R"({
        "id": "p",
        "libraries": [{"name": "org.ow2.asm:asm:9.6"}, {"name": "g:a:1.0:natives-linux"},
                      {"name": "g:a:1.0"}, {"name": "d:d:1"}, {"name": "d:d:1"}],
        "arguments": {"game": ["pg"], "jvm": ["pj"]},
        "javaVersion": {"component": "p", "majorVersion": 17},
        "mainClass": "P",
        "extra": [1]
    })");
    const ClientJson child(json(R"({
        "id": "c", "inheritsFrom": "p",
        "libraries": [{"name": "org.ow2.asm:asm:9.7.1"}, {"name": "g:a:1.0:natives-windows"}],
        "arguments": {"jvm": ["cj"]},
        "javaVersion": {"component": "c", "majorVersion": 21},
        "mainClass": "C",
        "extra": [2],
        "custom": {"kept": true}
    })"));
    // Worked through: the parent's asm 9.6 and natives-linux entries give way to the child's asm
    // 9.7.1 and natives-windows. The unclassified g:a:1.0 and both d:d:1 entries stay. javaVersion
    // keeps the parent's map and mainClass takes the child's. Top-level "extra" comes out as child
    // items then parent items, while "jvm" inside arguments comes out as parent items then child
    // items.
    EXPECT_EQ(inherit_json(child, game.path()).json(), json(R"({
        "id": "c",
        "libraries": [{"name": "org.ow2.asm:asm:9.7.1"}, {"name": "g:a:1.0:natives-windows"},
                      {"name": "g:a:1.0"}, {"name": "d:d:1"}, {"name": "d:d:1"}],
        "arguments": {"game": ["pg"], "jvm": ["pj", "cj"]},
        "javaVersion": {"component": "p", "majorVersion": 17},
        "mainClass": "C",
        "extra": [2, 1],
        "inheritsFrom": "p",
        "custom": {"kept": true}
    })"));

    // A child without libraries gets the parent's; a parent without `arguments` takes the
    // child's map whole.
    install_document(game.path(), "bare", R"({"libraries": [{"name": "x:y:1"}]})");
    // The child has no libraries, and the parent has no arguments map at all.
    const ClientJson bare_child(json(R"({"inheritsFrom": "bare", "arguments": {"jvm": ["cj"]}})"));
    EXPECT_EQ(inherit_json(bare_child, game.path()).json(),
              json(R"({"libraries": [{"name": "x:y:1"}], "inheritsFrom": "bare",
                       "arguments": {"jvm": ["cj"]}})"));
}

// Wide documents merge in time linear in their size: neither the parent's members nor those of
// a map in it are searched once for each of the child's.
TEST(Inheritance, WideDocumentsMergeInTimeLinearInTheirSize) {
    const test_support::TempDir game;
    // 40,000 members make any per-member search of the other document's members quadratic enough
    // to blow the time bound.
    constexpr int kMembers = 40'000;
    // Each member is emitted with a leading comma, because the text is appended after members
    // already written.
    const auto members = [](int from, int to, const std::string& value) {
        std::string text;
        for (int i = from; i < to; ++i) {
            text += ", \"k" + std::to_string(i) + "\": " + value;
        }
        return text;
    };
    // Builds an arguments map with an empty game list and kMembers one-item lists, so list merging
    // inside arguments is also exercised at width.
    const auto lists = [](const std::string& item) {
        std::string text = "{\"game\": []";
        for (int i = 0; i < kMembers; ++i) {
            text += ", \"l" + std::to_string(i) + "\": [\"" + item + "\"]";
        }
        return text + "}";
    };
    // Half the child's members are the parent's too, half are new.
    install_document(
        game.path(), "p",
        "{\"libraries\": [], \"arguments\": " + lists("p") + members(0, kMembers, "0") + "}");
    const ClientJson child(
        support::parse_json("{\"inheritsFrom\": \"p\", \"arguments\": " + lists("c") +
                            members(kMembers / 2, 3 * kMembers / 2, "1") + "}"));
    // Processor time of this thread only, so load from other threads or processes does not count
    // against the bound.
    const auto start = test_support::thread_processor_time();
    const ClientJson merged = inherit_json(child, game.path());
    const auto taken = test_support::thread_processor_time() - start;
    const Json& m = merged.json();
    // libraries and arguments, 60,000 distinct k keys and inheritsFrom: 2 + 60,000 + 1 = 60,003.
    EXPECT_EQ(m.size(), 2u + 3 * kMembers / 2 + 1);
    // k0 exists only in the parent and keeps 0. The shared k20000 takes the child's 1.
    EXPECT_EQ(m["k0"], 0);
    EXPECT_EQ(m["k" + std::to_string(kMembers / 2)], 1);
    EXPECT_EQ(m["arguments"]["l7"], json(R"(["p", "c"])"));
    // The parent's order, then the child's new keys in its own order.
    auto key = m.begin();
    // The parent contributes 40,002 keys. Skipping them lands on the first key only the child has:
    // inheritsFrom, since arguments is shared.
    std::advance(key, 2 + kMembers);
    EXPECT_EQ(key.key(), "inheritsFrom");
    // Next comes k40000, the child's first new k key, and k59999 closes the object.
    EXPECT_EQ((++key).key(), "k" + std::to_string(kMembers));
    EXPECT_EQ((--m.end()).key(), "k" + std::to_string(3 * kMembers / 2 - 1));
    EXPECT_LT(taken, test_support::kWideDocumentBound);
}

TEST(Inheritance, Failures) {
    const test_support::TempDir game;
    // The parent's arguments has no jvm list, and its game entry is a string rather than a list.
    install_document(game.path(), "p", R"({"libraries": [], "arguments": {"game": "x"}})");
    install_document(game.path(), "nolibs", R"({"id": "nolibs"})");
    const auto merge = [&game](const char* child) {
        return inherit_json(ClientJson(json(child)), game.path());
    };
    // Merging into an arguments list that the parent lacks fails, rather than taking the child's
    // list whole.
    EXPECT_THROW(merge(R"({"inheritsFrom": "p", "arguments": {"jvm": ["a"]}})"), MissingKeyError);
    // The child's game list cannot be merged into the parent's string.
    EXPECT_THROW(merge(R"({"inheritsFrom": "p", "arguments": {"game": ["a"]}})"), WrongTypeError);
    // The parent needs a libraries key, and the child here has none.
    EXPECT_THROW(merge(R"({"inheritsFrom": "nolibs"})"), MissingKeyError);
    // A document without inheritsFrom cannot be merged.
    EXPECT_THROW(merge(R"({"id": "orphan"})"), MissingKeyError);
    // A child library without a name has no identity to compare, so the merge fails.
    EXPECT_THROW(merge(R"({"inheritsFrom": "p", "libraries": [{"url": "x"}]})"), MissingKeyError);
    // A plain-named parent that is not installed fails when its file is read.
    EXPECT_THROW(merge(R"({"inheritsFrom": "absent"})"), fs::filesystem_error);
    // A parent id that is no plain name never reaches the file system.
    EXPECT_THROW(merge(R"({"inheritsFrom": "../p/../p"})"), InvalidValueError);
}

// Names have the form group:artifact:version, with optional further pieces for classifiers and an
// optional @extension. Group dots become folders, classifiers are joined with dashes, and the
// extension defaults to jar. An empty extension after "@" leaves a trailing dot.
TEST(LibraryPaths, NamesTable) {
    const fs::path game = "/games/mc";
    struct Case {
        const char* name;
        const char* relative;  // nullptr: invalid name
    };
    const Case cases[] = {
        {"org.ow2.asm:asm:9.7.1", "libraries/org/ow2/asm/asm/9.7.1/asm-9.7.1.jar"},
        {"g.h:a:1:c1:c2@zip", "libraries/g/h/a/1/a-1-c1-c2.zip"},
        {"g:a:1@", "libraries/g/a/1/a-1."},
        {"g:a", nullptr},
        {"g:a:1@zip@jar", nullptr},
        // Pieces that would lead out of `libraries` (or hide in a name).
        {"g:a:..", nullptr},
        {"g:..:1", nullptr},
        {"g:a:1/../../../../x", nullptr},
        {"g/../../..:a:1", nullptr},
        {"/etc:a:1", nullptr},
        {"g:a:1:/../../x", nullptr},
        {"g:a:1:c\\..\\..\\x", nullptr},
        {"g:a:1@/../../x", nullptr},
        {"g:a:1:c\x1b[2J", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected path is built with fs::path, so the separators match the platform the test
        // runs on.
        if (c.relative) {
            EXPECT_EQ(get_library_path(c.name, game), (game / c.relative).string());
        } else {
            EXPECT_THROW(get_library_path(c.name, game), InvalidValueError);
        }
    }
}

TEST(LibraryPaths, EveryLibraryOfRealVersionsMatchesItsDownloadPath) {
    const fs::path game = "/games/mc";
    for (const char* version : {"1.21.1", "1.12.2", "1.8.9"}) {
        SCOPED_TRACE(version);
        const ClientJson document =
            read_document(test_support::fixture(std::string("vendor/") + version + ".json"));
        std::size_t checked = 0;
        const std::vector<ClientJsonLibrary> libraries = document.libraries().value();
        // The artifact path is checked against the bare name. Each classifier's path is checked
        // against the name with ":classifier" appended.
        for (const auto& lib : libraries) {
            const std::string name = lib.name().value();
            const auto downloads = lib.downloads();
            if (downloads && downloads->artifact()) {
                EXPECT_EQ(get_library_path(name, game),
                          (game / "libraries" / downloads->artifact()->path()).string());
                ++checked;
            }
            if (downloads && downloads->classifiers()) {
                for (const auto& [classifier, file] : downloads->classifiers()->entries()) {
                    EXPECT_EQ(get_library_path(name + ":" + classifier, game),
                              (game / "libraries" / file.path()).string());
                    ++checked;
                }
            }
        }
        // Requires over 30 checks per version, so documents without download entries cannot pass
        // with nothing checked.
        EXPECT_GT(checked, 30u);
    }
}

// A fake metadata server lists versions 1.0 and 2.0, and their URLs point back to the same server.
// The response cache is cleared on both ends, so no test sees responses cached from another test's
// server.
class ClientJsonTest : public ::testing::Test {
  protected:
    ClientJsonTest() {
        test_hooks::clear_requests_response_cache();
        // The handler captures this so it can build absolute URLs from server_.url() when the
        // request arrives.
        server_.get("/mc/game/version_manifest_v2.json", [this](const httplib::Request&,
                                                                httplib::Response& res) {
            res.set_content(R"({"latest": {"release": "2.0", "snapshot": "2.1"},
                                            "versions": [{"id": "1.0", "url": ")" +
                                server_.url("/1.0.json") + R"("}, {"id": "2.0", "url": ")" +
                                server_.url("/2.0.json") + R"("}]})",
                            "application/json");
        });
        server_.get("/1.0.json", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"id": "1.0", "from": "manifest"})", "application/json");
        });
        server_.get("/2.0.json", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"id": "2.0", "inheritsFrom": "1.0"})", "application/json");
        });
    }
    ~ClientJsonTest() override { test_hooks::clear_requests_response_cache(); }

    // Points the vendor metadata address at the fake server. Each test installs these settings
    // through ScopedServiceSettings.
    ServiceSettings settings() {
        ServiceSettings s;
        s.vendor_meta = server_.url();
        return s;
    }

    fakes::HttpServer server_;
    test_support::TempDir game_;
};

TEST_F(ClientJsonTest, InstalledDocumentsFirstThenTheManifest) {
    const ScopedServiceSettings scoped(settings());
    // This installed 1.0 has a libraries list, so it can serve as a parent for "child".
    install_document(game_.path(), "1.0", R"({"id": "1.0", "from": "disk", "libraries": []})");
    install_document(game_.path(), "child", R"({"id": "child", "inheritsFrom": "1.0"})");
    // A folder in place of the JSON file is not an installed document, so 2.0 must come from the
    // manifest.
    fs::create_directories(game_ / "versions" / "2.0" / "2.0.json");  // a folder: not installed

    EXPECT_EQ(get_client_json("1.0", game_.path()).json()["from"], "disk");
    // The installed child is merged with the installed 1.0, which is where its "from" value comes
    // from.
    EXPECT_EQ(get_client_json("child", game_.path()).json()["from"], "disk");
    // Installed documents are found without any request to the server.
    EXPECT_EQ(server_.request_count(), 0u);

    // From the manifest: as served, not merged.
    EXPECT_EQ(get_client_json("2.0", game_.path()).json(),
              json(R"({"id": "2.0", "inheritsFrom": "1.0"})"));
    // A game folder that does not exist sends the lookup to the manifest.
    EXPECT_EQ(get_client_json("1.0", "/nonexistent").json()["from"], "manifest");
    // A version neither installed nor listed in the manifest raises VersionNotFound.
    EXPECT_THROW(get_client_json("9.9", game_.path()), VersionNotFound);
}

TEST_F(ClientJsonTest, VersionIdsThatAreNoPlainNameAreNotReadFromDisk) {
    const ScopedServiceSettings scoped(settings());
    test_support::write_text(game_ / "outside.json", R"({"id": "outside"})");
    // The id is not a plain name, so outside.json is never read. The manifest does not list it
    // either, and the lookup ends in VersionNotFound.
    EXPECT_THROW(get_client_json("../outside", game_ / "sub"), VersionNotFound);
}

// Read from the rows: paths are normalized lexically and compared piece by piece,
// case-sensitively. "/games/mc2" is outside even though it starts with the same text, and
// "/games/mc/../../games/mc/a" is inside.
TEST(Paths, ContainmentTable) {
    struct Case {
        const char* path;
        bool inside;
    };
    const Case cases[] = {
        {"/games/mc/versions/a/a.json", true},
        {"/games/mc", true},
        {"/games/mc/", true},
        {"/games/mc/libraries/../a.jar", true},
        {"/games/mc/../mc/a.jar", true},
        {"/games//mc/./x", true},
        {"/games/mc2/a.jar", false},
        {"/games", false},
        {"/games/mc/../other/a.jar", false},
        {"/games/MC/a.jar", false},
        {"/games/mc/../../games/mc/a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.inside) {
            EXPECT_NO_THROW(check_path_inside_minecraft_directory("/games/mc", c.path));
        } else {
            EXPECT_THROW(check_path_inside_minecraft_directory("/games/mc", c.path),
                         FileOutsideMinecraftDirectory);
        }
    }
    // The error carries both paths in normalized form, not as they were passed.
    try {
        check_path_inside_minecraft_directory("/games/./mc/", "/games/mc/../x/./a.jar");
        ADD_FAILURE() << "no error";
    } catch (const FileOutsideMinecraftDirectory& e) {
        EXPECT_EQ(e.path, "/games/x/a.jar");
        EXPECT_EQ(e.minecraft_directory, "/games/mc");
    }
    // Relative paths are taken against the working folder.
    const fs::path cwd = fs::current_path();
    // Both arguments are resolved against the working folder. "b" lies beside cwd/a, not under it,
    // so it is outside.
    EXPECT_NO_THROW(check_path_inside_minecraft_directory(cwd, "a/b"));
    EXPECT_THROW(check_path_inside_minecraft_directory(cwd / "a", "b"),
                 FileOutsideMinecraftDirectory);
}

TEST(Paths, PlainNames) {
    // Spaces and a leading ".." followed by other characters are allowed.
    for (const char* name : {"1.21.1", "fabric-loader-0.16.9-1.21.1", "a b", "..a"}) {
        EXPECT_TRUE(is_plain_name(name)) << name;
    }
    // Rejected: empty, "." and "..", either slash, a drive colon, and control characters. That
    // covers ASCII escape, tab, newline and DEL, and the C1 range encoded as UTF-8.
    for (const char* name : {"", ".", "..", "a/b", "a\\b", "C:x", "../1.0", "0.15.0\x1b[2J", "a\tb",
                             "a\nb", "a\x7f", "a\xc2\x80",
                             "a\xc2\x9b"
                             "31m"}) {
        EXPECT_FALSE(is_plain_name(name)) << name;
    }
    // Other non-ASCII text is a plain name.
    EXPECT_TRUE(is_plain_name("\xc2\xa0\xd0\xb2\xd0\xb5\xd1\x80\xd1\x81\xd1\x96\xd1\x8f"));
    // The string is built with an explicit length so the embedded NUL reaches is_plain_name, which
    // rejects it.
    EXPECT_FALSE(is_plain_name(std::string("a\0b", 3)));
}

}  // namespace
