/*
 * Tests for the Sidebar navigation column: its fixed entries, layout and empty starting highlight,
 * and how set_active and button clicks move a single highlight while emitting nav_signal.
 * Emissions records every emitted id in order. The two helpers treat a button as highlighted
 * exactly when its style sheet equals Sidebar::active_style(), so these tests rely on that sheet
 * differing from the normal one.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include "vardeen/ui/sidebar.hpp"

namespace {

using vardeen::ui::Sidebar;

struct Emissions {
    explicit Emissions(Sidebar& sidebar) {
        // The lambda captures this, so the recorder must not be copied or moved once connected, or
        // emissions land in the old object.
        QObject::connect(&sidebar, &Sidebar::nav_signal, [this](const QString& id) { ids << id; });
    }
    QStringList ids;
};

bool active(Sidebar& sidebar, const char* id) {
    return sidebar.nav_button(id)->styleSheet() == Sidebar::active_style();
}

// Counts highlighted buttons over every nav id: 0 means no highlight, 1 the single expected one,
// more would mean the old highlight was not cleared.
int highlighted(Sidebar& sidebar) {
    int n = 0;
    for (const QString& id : sidebar.nav_ids()) {
        n += sidebar.nav_button(id)->styleSheet() == Sidebar::active_style() ? 1 : 0;
    }
    return n;
}

TEST(Sidebar, NewColumnHasItsEntriesAndNoHighlight) {
    Sidebar sidebar("1.1.4");
    EXPECT_EQ(sidebar.width(), 220);
    EXPECT_EQ(sidebar.nav_ids(),
              QStringList({"home", "news", "mods", "shaders", "account", "settings"}));
    EXPECT_EQ(sidebar.nav_button("home")->text(), QString::fromUtf8("🏠  Головна"));
    EXPECT_EQ(sidebar.nav_button("settings")->text(), QString::fromUtf8("\u2699  Налаштування"));
    EXPECT_EQ(sidebar.nav_button("mods")->height(), 38);
    EXPECT_FALSE(sidebar.active_id().has_value());
    EXPECT_EQ(highlighted(sidebar), 0);
    // From the top: brand, separator, five buttons, gap, separator, settings, version.
    QLayout* layout = sidebar.layout();
    // Eleven items: brand 0, separator 1, home through account 2 to 6, spacer 7, separator 8,
    // settings 9, version label 10.
    ASSERT_EQ(layout->count(), 11);
    EXPECT_EQ(layout->itemAt(2)->widget(), sidebar.nav_button("home"));
    EXPECT_NE(layout->itemAt(7)->spacerItem(), nullptr);
    EXPECT_EQ(layout->itemAt(9)->widget(), sidebar.nav_button("settings"));
    auto* version = qobject_cast<QLabel*>(layout->itemAt(10)->widget());
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "v1.1.4");
}

TEST(Sidebar, ActivationMovesTheHighlightAndEmitsEveryTime) {
    Sidebar sidebar("1.1.4");
    Emissions emitted(sidebar);
    // set_active emits as well, not only a click, so "home" is the first recorded id.
    sidebar.set_active("home");
    sidebar.nav_button("mods")->click();
    EXPECT_TRUE(active(sidebar, "mods"));
    EXPECT_FALSE(active(sidebar, "home"));
    EXPECT_EQ(sidebar.active_id(), std::optional<QString>("mods"));
    EXPECT_EQ(emitted.ids, QStringList({"home", "mods"}));

    // The highlighted button again: still highlighted, emitted again.
    sidebar.nav_button("mods")->click();
    EXPECT_TRUE(active(sidebar, "mods"));
    EXPECT_EQ(emitted.ids.size(), 3);

    // An id without a button clears the highlight and is still emitted.
    sidebar.set_active("nowhere");
    EXPECT_EQ(highlighted(sidebar), 0);
    EXPECT_EQ(sidebar.active_id(), std::optional<QString>("nowhere"));
    sidebar.set_active("news");
    EXPECT_TRUE(active(sidebar, "news"));
    EXPECT_EQ(highlighted(sidebar), 1);

    sidebar.set_active("");
    EXPECT_EQ(highlighted(sidebar), 0);
    EXPECT_EQ(sidebar.active_id(), std::optional<QString>(""));
    sidebar.set_active("account");
    EXPECT_EQ(highlighted(sidebar), 1);
    EXPECT_EQ(emitted.ids.back(), "account");
    // Seven emissions in all: home, mods, mods, nowhere, news, the empty id and account, since
    // every activation emits, repeats and ids without a button included.
    EXPECT_EQ(emitted.ids.size(), 7);
}

}  // namespace
