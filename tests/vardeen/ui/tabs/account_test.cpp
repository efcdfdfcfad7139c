/*
 * Tests for the account tab. is_valid_nickname counts code points after trimming whitespace, and
 * avatar_letter upper-cases the first code point. AccountTab saves a nickname into the sandbox
 * config and its config.json, then updates the avatar, the name display, the status label and the
 * window's top bar. tab_tests::Sandbox supplies the config and environment, and FakeWindow counts
 * top-bar updates.
 */
#include "vardeen/ui/tabs/account.hpp"

#include <filesystem>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "support/json.hpp"
#include "tab_test_support.hpp"

namespace {

using vardeen::ui::AccountTab;

// Accepted means at least three code points once leading and trailing whitespace, tabs and
// newlines included, is removed. An emoji counts once though it takes two UTF-16 units, and 100
// characters still pass.
TEST(Nickname, AtLeastThreeCodePointsAfterTrimming) {
    struct Case {
        QString entered;
        bool accepted;
    };
    const Case cases[] = {
        {"", false},
        {"   ", false},
        {"  ab  ", false},
        {" abc ", true},
        {QString::fromUtf8("a\U0001F600"), false},  // two code points, three UTF-16 units
        {QString::fromUtf8("\U0001F600\U0001F600\U0001F600"), true},
        {QString::fromUtf8("Їжак"), true},
        {"two words", true},
        {QString(100, 'x'), true},
        {"\t\nab\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vardeen::ui::is_valid_nickname(c.entered), c.accepted) << c.entered.toStdString();
    }
}

// Upper-casing can yield more than one character, as "ß" gives "SS". Digits, underscores and emoji
// are kept as they are, and an empty nickname gives "?".
TEST(AvatarLetter, FirstCodePointUpperCased) {
    const std::pair<QString, QString> cases[] = {
        {"", "?"},
        {"alex", "A"},
        {QString::fromUtf8("їжак"), QString::fromUtf8("Ї")},
        {"7up", "7"},
        {"_x", "_"},
        {QString::fromUtf8("ßtraße"), "SS"},
        {QString::fromUtf8("\U0001F600abc"), QString::fromUtf8("\U0001F600")},
    };
    for (const auto& [nickname, letter] : cases) {
        EXPECT_EQ(vardeen::ui::avatar_letter(nickname), letter) << nickname.toStdString();
    }
}

TEST(AccountTab, SavesAValidNicknameAndRefusesAShortOne) {
    tab_tests::Sandbox box;
    tab_tests::FakeWindow window;
    box.config.assign("uuid", "0b7c2f1e-5d3a-4c8e-9f10-2a3b4c5d6e7f");
    AccountTab tab(window, box.environment);
    EXPECT_EQ(tab.avatar_widget()->nickname(), "");
    EXPECT_EQ(tab.name_display()->text(), "Не встановлено");
    EXPECT_EQ(tab.nick_input()->placeholderText(), "Введіть нікнейм...");
    EXPECT_TRUE(tab.nick_status()->isHidden());

    // "  ab  " trims to two code points, so the save is refused in red: the config keeps its empty
    // nickname and the top bar is not updated.
    tab.nick_input()->setText("  ab  ");
    tab.save_nickname();
    EXPECT_EQ(tab.nick_status()->text(), "Мінімум 3 символи!");
    EXPECT_EQ(tab.nick_status()->styleSheet(), "color:#f87171; border:none;");
    EXPECT_FALSE(tab.nick_status()->isHidden());
    EXPECT_EQ(box.config.get("nickname"), "");
    EXPECT_EQ(window.top_bar_updates, 0);

    // Enter in the field saves like the button.
    tab.nick_input()->setText("  alex  ");
    // Return in the field saves like the button. The stored name is trimmed while the field keeps
    // what was typed.
    QTest::keyClick(tab.nick_input(), Qt::Key_Return);
    EXPECT_EQ(box.config.get("nickname"), "alex");
    EXPECT_EQ(support::read_json_file(box.dir / "config.json")["nickname"], "alex");
    EXPECT_EQ(tab.nick_input()->text(), "  alex  ");
    EXPECT_EQ(tab.avatar_widget()->nickname(), "alex");
    EXPECT_EQ(tab.name_display()->text(), "alex");
    EXPECT_EQ(window.top_bar_updates, 1);
    EXPECT_EQ(tab.nick_status()->text(), "Нікнейм збережено!");
    EXPECT_EQ(tab.nick_status()->styleSheet(), "color:#55f060; border:none;");
}

// The nickname holds in memory (the launch uses it), but the player learns the file kept the old
// one.
TEST(AccountTab, FailedSaveShowsTheFailureInRed) {
    tab_tests::Sandbox box;
    tab_tests::FakeWindow window;
    // A directory named config.json makes writing the file fail, while the nickname is still set
    // in memory and shown.
    std::filesystem::create_directories(box.dir / "config.json" / "blocked");
    AccountTab tab(window, box.environment);
    tab.nick_input()->setText("Steve");
    // Captures stdout so the save's failure output stays out of the test log.
    testing::internal::CaptureStdout();
    tab.save_nickname();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(box.config.get("nickname"), "Steve");
    EXPECT_EQ(tab.name_display()->text(), "Steve");
    EXPECT_EQ(window.top_bar_updates, 1);
    // The failure status starts with "❌ " followed by the error text, in the same red as a refused
    // name.
    EXPECT_TRUE(tab.nick_status()->text().startsWith("❌ "))
        << tab.nick_status()->text().toStdString();
    EXPECT_EQ(tab.nick_status()->styleSheet(), "color:#f87171; border:none;");
}

}  // namespace
