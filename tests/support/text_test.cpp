/*
 * Pins down the text helpers by example. Splitting keeps empty pieces, while line splitting drops
 * a final empty line. Joining puts separators only between parts, and replacing does not rescan
 * inserted text. The UTF-8 checks reject overlong forms, surrogates, code points above U+10FFFF
 * and cut sequences, and invalid bytes are repaired one replacement character each.
 */
#include "support/text.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Pieces = std::vector<std::string>;

TEST(Text, SplitKeepsEveryPiece) {
    // An empty input still yields one empty piece; n separators always give n + 1 pieces, as " a
    // b " with four spaces gives five.
    EXPECT_EQ(support::split("", ' '), Pieces{""});
    EXPECT_EQ(support::split("g:a:1", ':'), (Pieces{"g", "a", "1"}));
    EXPECT_EQ(support::split(" a  b ", ' '), (Pieces{"", "a", "", "b", ""}));
}

TEST(Text, SplitLinesAtEveryKindOfBreak) {
    using Lines = std::vector<std::string_view>;
    // Unlike split, an empty text gives no lines at all, and a break at the very end does not open
    // another line, so "\r\n" is one empty line.
    EXPECT_EQ(support::split_lines(""), Lines{});
    EXPECT_EQ(support::split_lines("a\r\nb\rc\nd"), (Lines{"a", "b", "c", "d"}));
    // "\n\r" counts as two breaks; only "\r\n" is taken as a pair. So three empty lines lie
    // between a and b, and the final "\n" adds none.
    EXPECT_EQ(support::split_lines("a\n\n\r\rb\n"), (Lines{"a", "", "", "", "b"}));
    EXPECT_EQ(support::split_lines("\r\n"), Lines{""});
}

TEST(Text, JoinPutsTheSeparatorBetweenEveryTwoParts) {
    EXPECT_EQ(support::join({}, " "), "");
    EXPECT_EQ(support::join({"java"}, " "), "java");
    // Empty parts still get separators on both sides, so the result starts and ends with a space.
    EXPECT_EQ(support::join({"", "-Xmx2G", ""}, " "), " -Xmx2G ");
}

TEST(Text, ReplaceAllDoesNotSearchWhatItInserted) {
    std::string text = "${path} and ${path}";
    // The replacement contains the pattern itself. The search resumes after each insertion, so
    // each of the two matches is replaced once and the call ends.
    support::replace_all(text, "${path}", "/x/${path}");
    EXPECT_EQ(text, "/x/${path} and /x/${path}");
    std::string separators = "a\\b\\c";
    support::replace_all(separators, "\\", "/");
    EXPECT_EQ(separators, "a/b/c");
}

TEST(Text, Utf8Validity) {
    const struct {
        std::string_view text;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", true},
        {"\xC0\x80", false},          // overlong
        {"\xE0\x9F\xBF", false},      // overlong
        {"\xF0\x8F\xBF\xBF", false},  // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE2\x82", false},          // cut short at the end
        {"\xE2\x82x", false},         // continuation missing
        {"\x80", false},              // stray continuation
        {"\xFF", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(support::is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
    }
    // utf8_sequence decodes the sequence starting at byte offset 1. It returns its length in
    // bytes, 4 here, and stores the code point in code.
    unsigned code = 0;
    EXPECT_EQ(support::utf8_sequence("a\xF0\x9F\x98\x80", 1, code), 4u);
    EXPECT_EQ(code, 0x1F600u);
}

}  // namespace

namespace {

TEST(Text, WhiteSpaceTrimAndSplit) {
    // Spaces, tabs, carriage returns and newlines are removed from both ends only; the inner space
    // stays.
    EXPECT_EQ(support::trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(support::trim(" \n "), "");
    // Quotes get no special treatment, so "a b" inside the quoted value is split at its space into
    // two pieces.
    EXPECT_EQ(support::split_whitespace("  -Xss2M \t\n -Dx=\"a b\"  "),
              (std::vector<std::string>{"-Xss2M", "-Dx=\"a", "b\""}));
    EXPECT_TRUE(support::split_whitespace("   ").empty());
}

TEST(Text, InvalidBytesBecomeReplacementCharacters) {
    // The stray \xFF and the lead byte \xC3 cut short at the end each become their own U+FFFD (EF
    // BF BD). The valid two-byte sequence before them is kept.
    EXPECT_EQ(support::to_valid_utf8("ok \xD0\x9F \xFF\xC3"),
              "ok \xD0\x9F \xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(support::to_valid_utf8(""), "");
}

}  // namespace
