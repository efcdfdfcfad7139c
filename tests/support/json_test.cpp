/*
 * Tests for the JSON support layer, each comparing a support function's output with exact expected
 * text or with nlohmann's own reader. The config-style and document writers are checked byte for
 * byte, floats for their shortest round-trip text, and both readers for member order, repeated
 * keys, error messages and the nesting bound. Writing and reading are checked together: text a
 * writer produces must read back to an equal value.
 */
#include "support/json.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "test_paths.hpp"

namespace {

using support::Json;

TEST(Json, ConfigStyleIsExact) {
    Json config;
    config["nickname"] = "Петро";
    config["uuid"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
    config["ram"] = 4096;
    config["fullscreen"] = false;
    config["close_on_launch"] = true;
    // One string carries a quote, a tab, a low control byte, DEL, a slash and a four-byte UTF-8
    // sequence, so the expected text shows which of them get escaped.
    config["jvm_args"] = "-Dx=\"a b\"\t\x01\x7f/ \xF0\x9F\x98\x80";
    config["install_path"] = "C:\\Games\\Vardeen";
    config["is_setup_complete"] = nullptr;
    // The braced {"\n\r\b\f"} is an array of one string, so "deep" is written as a one-element
    // array. The 1.0 and -7 entries show that float and integer are kept apart.
    config["last_version"] =
        Json::array({1.0, 0.1, 1e20, -0.0, -7,
                     Json{{"k", Json::object()}, {"e", Json::array()}, {"deep", {"\n\r\b\f"}}}});

    const std::string expected =
        "{\r\n"
        "    \"nickname\": \"\\u041f\\u0435\\u0442\\u0440\\u043e\",\r\n"
        "    \"uuid\": \"0f8fad5b-d9cb-469f-a165-70867728950e\",\r\n"
        "    \"ram\": 4096,\r\n"
        "    \"fullscreen\": false,\r\n"
        "    \"close_on_launch\": true,\r\n"
        "    \"jvm_args\": \"-Dx=\\\"a b\\\"\\t\\u0001\\u007f/ \\ud83d\\ude00\",\r\n"
        "    \"install_path\": \"C:\\\\Games\\\\Vardeen\",\r\n"
        "    \"is_setup_complete\": null,\r\n"
        "    \"last_version\": [\r\n"
        "        1.0,\r\n"
        "        0.1,\r\n"
        "        1e+20,\r\n"
        "        -0.0,\r\n"
        "        -7,\r\n"
        "        {\r\n"
        "            \"k\": {},\r\n"
        "            \"e\": [],\r\n"
        "            \"deep\": [\r\n"
        "                \"\\n\\r\\b\\f\"\r\n"
        "            ]\r\n"
        "        }\r\n"
        "    ]\r\n"
        "}";
    const std::string written = support::dump_config_style(config);
    EXPECT_EQ(written, expected);
    // Reading the written text back must give an equal value, so nothing is lost in the escapes or
    // the float text.
    EXPECT_EQ(support::parse_json(written), config);
    // An empty object stays on one line, without any CRLF.
    EXPECT_EQ(support::dump_config_style(Json::object()), "{}");
}

// Members are written in the order they were inserted (z, a, m), not sorted.
TEST(Json, DocumentStyleKeepsTextAndOrder) {
    const Json doc = {{"z", "ж\x7f"}, {"a", {1, 2}}, {"m", Json::object()}};
    // With the defaults, the indent is four blanks with LF line ends, and non-ASCII text and DEL
    // pass through raw.
    EXPECT_EQ(support::dump_document(doc),
              "{\n    \"z\": \"ж\x7f\",\n    \"a\": [\n        1,\n        2\n    ],\n"
              "    \"m\": {}\n}");
    EXPECT_EQ(support::dump_document(doc, 2, true),
              "{\n  \"z\": \"\\u0436\\u007f\",\n  \"a\": [\n    1,\n    2\n  ],\n  \"m\": {}\n}");
    // Indent -1 writes one line but keeps a blank after each comma and colon, unlike nlohmann's
    // compact dump.
    EXPECT_EQ(support::dump_document(doc, -1), "{\"z\": \"ж\x7f\", \"a\": [1, 2], \"m\": {}}");
}

// A real document written by a four-blank pretty printer comes out byte for byte.
TEST(Json, ReindentedFixtureRoundTrips) {
    const auto path = test_support::fixture("vendor/assets-indexes/legacy.reindented.json");
    const std::string text = test_support::read_text(path);
    const Json doc = support::read_json_file(path);
    // The file reader and the text reader must agree on which member comes first.
    EXPECT_EQ(doc.begin().key(), support::parse_json(text).begin().key());
    std::string trimmed = text;
    // The writer puts nothing after the closing brace, so the fixture's trailing line ends are
    // dropped before comparing.
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) {
        trimmed.pop_back();
    }
    EXPECT_EQ(support::dump_document(doc, 4, true), trimmed);
}

TEST(Json, FloatsUseTheShortestRoundTripText) {
    // The cases show where notation switches: 1e15 is written out in full with ".0" while 1e16
    // becomes 1e+16, and 0.0001 stays positional while 0.00001 becomes 1e-05 with a two-digit
    // exponent.
    const std::vector<std::pair<double, std::string>> cases = {
        {1.0, "1.0"},          {0.1, "0.1"},          {0.1 + 0.2, "0.30000000000000004"},
        {1e20, "1e+20"},       {1e16, "1e+16"},       {1e15, "1000000000000000.0"},
        {123.456, "123.456"},  {0.0001, "0.0001"},    {0.00001, "1e-05"},
        {-2.5e-7, "-2.5e-07"}, {1.5e300, "1.5e+300"}, {5e-324, "5e-324"},
        {0.0, "0.0"},          {-0.0, "-0.0"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(support::format_float(value), text);
        // strtod of the expected text must give back the very same double, so each text
        // round-trips.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
}

TEST(Json, BrokenInputIsRefused) {
    EXPECT_THROW(support::parse_json("{\"a\": 1,}"), nlohmann::json::parse_error);
    EXPECT_THROW(support::parse_json("{} {}"), nlohmann::json::parse_error);
    // Neither string is valid UTF-8: one ends in the middle of a sequence and the other encodes a
    // surrogate. Both writers refuse such text with invalid_argument.
    EXPECT_THROW(support::dump_config_style(Json("bad \xC3")), std::invalid_argument);
    EXPECT_THROW(support::dump_document(Json("\xED\xA0\x80")), std::invalid_argument);
}

// Each object as nlohmann's own reader builds it: members in document order, and a key given
// twice keeps its first place and takes its last value (objects of every size, since small and
// wide ones are checked apart).
TEST(Json, MembersAndRepeatedKeysAsTheReaderKeepsThem) {
    // Builds a 20-member object whose keys are k(i mod 7)_i. For i = 10 that gives "k3_10" and for
    // i = 14 "k0_14", so the extra members can repeat keys that are already present.
    const auto wide = [](const std::string& extra) {
        std::string text = "{";
        for (int i = 20; i > 0; --i) {
            text += "\"k" + std::to_string(i % 7) + "_" + std::to_string(i) +
                    "\": " + std::to_string(i) + ", ";
        }
        return text + extra + "}";
    };
    const std::string cases[] = {
        R"({"z": 1, "a": 2, "m": {"y": [], "b": {}}})",
        R"({"a": 1, "b": 2, "a": 3})",
        R"({"a": {"x": 1}, "b": [1], "a": 2, "c": 3, "b": {"y": [2]}})",
        R"({"a": 1, "a": 2, "a": 3, "b": 0, "a": {"last": true}})",
        R"([{"k": 1, "k": 2}, {"k": [3], "j": 0, "k": null}, {}])",
        R"({"": 1, "\u0061": 2, "a": 3, "": 4})",
        wide(R"("k3_10": "again", "k0_14": [1], "new": 0, "k3_10": "last")"),
        wide(R"("inner": )" + wide(R"("k1_1": "x")") + R"(, "inner": )" + wide("\"z\": 0")),
        "17",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // The ordered reader must match Json::parse, and the unordered reader must match plain
        // nlohmann::json, down to the dumped text.
        EXPECT_EQ(support::parse_json(text).dump(), Json::parse(text).dump());
        EXPECT_EQ(support::parse_unordered_json(text).dump(), nlohmann::json::parse(text).dump());
    }
}

// Every error of the reader names the document it is given and says where, in line and column
// (bytes on the line, as the reader counts): a nesting too deep and a number out of range too.
TEST(Json, ErrorsNameTheDocumentAndGiveLineAndColumn) {
    const std::string deep = "{\n  \"a\": 1,\n  \"b\": " + std::string(300, '[');
    const struct {
        std::string text;
        const char* where;
        const char* words;
    } cases[] = {
        {"{\"a\": 1,}", "line 1, column 9", "syntax error while parsing object key"},
        {"{\n  \"a\": 1\n  \"b\": 2\n}", "line 3, column 5", "syntax error while parsing object"},
        {"[1,\n 2,\n", "line 3, column 1", "unexpected end of input"},
        {"[1,\n 2,\n x]", "line 3, column 2", "invalid literal"},
        {"\xEF\xBB\xBF{\"a\": tru}", "line 1, column 13", "invalid literal"},
        {"{} {}", "line 1, column 4", "expected end of input"},
        {"-\n", "line 2, column 0", "invalid number"},
        {deep, "line 3, column 263", "nesting deeper than 256 levels"},
        {"[\n 1,\n 1e400\n]", "line 3, column 6", "number overflow parsing '1e400'"},
    };
    // A path-like name shows that the message carries the caller's name verbatim.
    const std::string document = "/data/versions/x/x.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        for (const bool ordered : {true, false}) {
            const auto read = [&](std::string_view name) {
                try {
                    if (ordered) {
                        support::parse_json(c.text, name);
                    } else {
                        support::parse_unordered_json(c.text, name);
                    }
                } catch (const nlohmann::json::exception& error) {
                    return std::string(error.what());
                }
                return std::string("no error");
            };
            const std::string named = read(document);
            const std::string lead =
                std::string("parse error at ") + c.where + ": " + document + ": ";
            // The lead must come straight after the exception id's closing bracket.
            EXPECT_NE(named.find("] " + lead), std::string::npos) << named;
            EXPECT_NE(named.find(c.words, named.find(lead)), std::string::npos) << named;
            // The name appears once in the message and is not repeated after the lead.
            EXPECT_EQ(named.find(document, named.find(lead) + lead.size()), std::string::npos)
                << named;
            // Without a name the position stands alone.
            const std::string anonymous = read({});
            EXPECT_NE(anonymous.find(std::string("parse error at ") + c.where + ": "),
                      std::string::npos)
                << anonymous;
        }
    }
    // A reader's error that is told again in other words keeps its place and the name.
    EXPECT_STREQ(
        support::json_parse_error(101, 8, "{\n\"a\": x", "https://host/path", "not JSON").what(),
        "[json.exception.parse_error.101] parse error at line 2, column 6: "
        "https://host/path: not JSON");
}

// Wraps inner in depth copies of open and close; for example nested(2) is "[[0]]" and nested(1,
// "{\"k\":", "}") is {"k":0}.
std::string nested(std::size_t depth, std::string_view open = "[", std::string_view close = "]",
                   std::string_view inner = "0") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += open;
    }
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

TEST(Json, NestingDeeperThanTheBoundIsRefusedBeforeItIsBuilt) {
    enum class Outcome { accepted, too_deep, other_error };
    const std::size_t bound = support::kMaxJsonDepth;
    const struct {
        const char* name;
        std::string text;
        Outcome outcome;
    } cases[] = {
        {"arrays at the bound", nested(bound), Outcome::accepted},
        {"arrays one past the bound", nested(bound + 1), Outcome::too_deep},
        {"objects one past the bound", nested(bound + 1, "{\"k\":", "}"), Outcome::too_deep},
        {"a version document 100000 deep",
         "{\"id\": \"x\", \"arguments\": " + nested(100000, "{\"a\": [", "]}") + "}",
         Outcome::too_deep},
        {"unclosed brackets", std::string(100000, '['), Outcome::too_deep},
        {"brackets inside strings do not count", "[\"" + std::string(5000, '[') + "\"]",
         Outcome::accepted},
        {"nor after an escaped quote", "[\"\\\"" + std::string(5000, '{') + "\"]",
         Outcome::accepted},
        // Two documents side by side: each within the bound, so only the reader objects.
        {"closed levels are free again", nested(bound) + " " + nested(bound), Outcome::other_error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool ordered : {true, false}) {
            Outcome outcome = Outcome::accepted;
            try {
                if (ordered) {
                    support::parse_json(c.text);
                } else {
                    support::parse_unordered_json(c.text);
                }
            } catch (const nlohmann::json::parse_error& error) {
                // A refusal is classed as too deep only when its message carries the nesting
                // phrase. Every other parse error, such as the trailing second document, counts as
                // other_error.
                outcome = std::string(error.what()).find("nesting deeper than 256 levels") !=
                                  std::string::npos
                              ? Outcome::too_deep
                              : Outcome::other_error;
            }
            EXPECT_EQ(outcome, c.outcome) << (ordered ? "ordered" : "unordered");
        }
    }
}

}  // namespace
