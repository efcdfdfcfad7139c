/*
 * Tests the settings tab: how the RAM amount is formatted and snapped, how a stored `ram` becomes
 * the slider, label and launch argument, how the four settings are saved and failures reported,
 * and how the versions list shows, confirms and removes folders. Each test builds a
 * `tab_tests::Sandbox` over a temporary data folder and a `FakeWindow`, then constructs
 * `SettingsTab` over the sandbox's environment. It drives the tab's widgets or methods directly
 * and checks labels, colours and the config. Replacing `confirm`, `remove_version` or
 * `open_folder` in the environment before a tab is built lets a test refuse, fail or record.
 */
#include "vardeen/ui/tabs/settings.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "support/json.hpp"
#include "tab_test_support.hpp"
#include "vardeen/launcher_core.hpp"
#include "vardeen/ui/tabs/confirm_dialog.hpp"

namespace {

namespace fs = std::filesystem;
using vardeen::ui::SettingsTab;

TEST(Ram, FormatAndSnapping) {
    const std::pair<int, const char*> formats[] = {
        {512, "512 MB"},  {1023, "1023 MB"}, {1024, "1.0 GB"},   {1536, "1.5 GB"},
        {3000, "2.9 GB"}, {4096, "4.0 GB"},  {16384, "16.0 GB"}, {32768, "32.0 GB"},
        {1280, "1.2 GB"},  // an exact tie rounds to even, like printf
    };
    for (const auto& [value, text] : formats) {
        EXPECT_EQ(vardeen::ui::format_ram(value), text) << value;
    }
    const std::pair<int, int> snaps[] = {
        {1024, 1024}, {1280, 1024}, {1281, 1536}, {1536, 1536}, {1792, 2048},   {2304, 2048},
        {2816, 3072}, {3328, 3072}, {3840, 4096}, {4024, 4096}, {16300, 16384},
    };
    for (const auto& [value, snapped] : snaps) {
        EXPECT_EQ(vardeen::ui::snap_ram(value), snapped) << value;
    }
}

// The launch and the page take one value from a stored `ram`: one Java can start with, else the
// default.
TEST(SettingsTab, StoredMemoryIsShownAsTheLaunchPassesItAndSavedAsTheSliderHoldsIt) {
    // One stored `ram` value, with the slider position, the label and the first JVM argument
    // expected from it.
    struct Case {
        support::Json stored;
        int slider;
        const char* label;
        const char* heap;  // the launch's first JVM argument
    };
    // Stored whole numbers from 256 to 1048576 are kept, as are whole-valued doubles and digit
    // strings with surrounding spaces. The slider clamps them to 1024..16384, while the label and
    // heap keep the stored value: 32768 shows "32.0 GB" and passes -Xmx32768M but sits at 16384.
    // Everything else falls back to 4096.
    const Case cases[] = {
        {4096, 4096, "4.0 GB", "-Xmx4096M"},
        {3000, 3000, "2.9 GB", "-Xmx3000M"},
        {32768, 16384, "32.0 GB", "-Xmx32768M"},
        {512, 1024, "512 MB", "-Xmx512M"},
        {256, 1024, "256 MB", "-Xmx256M"},
        {1048576, 16384, "1024.0 GB", "-Xmx1048576M"},
        {6144.0, 6144, "6.0 GB", "-Xmx6144M"},
        {"8192", 8192, "8.0 GB", "-Xmx8192M"},
        {" 8192 ", 8192, "8.0 GB", "-Xmx8192M"},
        // Numbers Java cannot start with.
        {-1, 4096, "4.0 GB", "-Xmx4096M"},
        {0, 4096, "4.0 GB", "-Xmx4096M"},
        {255, 4096, "4.0 GB", "-Xmx4096M"},
        {1048577, 4096, "4.0 GB", "-Xmx4096M"},
        {1e300, 4096, "4.0 GB", "-Xmx4096M"},
        {-1e300, 4096, "4.0 GB", "-Xmx4096M"},
        {support::Json(18446744073709551615ULL), 4096, "4.0 GB", "-Xmx4096M"},
        {support::Json(9223372036854775807LL), 4096, "4.0 GB", "-Xmx4096M"},
        {2.5, 4096, "4.0 GB", "-Xmx4096M"},
        {8192.5, 4096, "4.0 GB", "-Xmx4096M"},
        {"-1", 4096, "4.0 GB", "-Xmx4096M"},
        {"18446744073709551615", 4096, "4.0 GB", "-Xmx4096M"},
        {"8192abc", 4096, "4.0 GB", "-Xmx4096M"},
        {"8192.0", 4096, "4.0 GB", "-Xmx4096M"},
        // No number at all.
        {"lots", 4096, "4.0 GB", "-Xmx4096M"},
        {"", 4096, "4.0 GB", "-Xmx4096M"},
        {nullptr, 4096, "4.0 GB", "-Xmx4096M"},
        {true, 4096, "4.0 GB", "-Xmx4096M"},
        {support::Json::array({8192}), 4096, "4.0 GB", "-Xmx4096M"},
    };
    // A fresh sandbox per case, so no earlier case's saved value leaks into the next.
    for (const auto& c : cases) {
        tab_tests::Sandbox box;
        tab_tests::FakeWindow window;
        box.config.assign("ram", c.stored);
        // The launch path reads the config through a snapshot, independently of the tab, and must
        // agree with the label.
        EXPECT_EQ(vardeen::max_heap_argument(vardeen::take_snapshot(box.config)), c.heap)
            << c.stored;
        SettingsTab tab(window, box.environment);
        EXPECT_EQ(tab.slider()->value(), c.slider) << c.stored;
        EXPECT_EQ(tab.ram_val_lbl()->text(), c.label) << c.stored;
        // Saving writes the slider's value, not the stored one, so 32768 is written back as 16384
        // and 256 as 1024.
        tab.save_settings();
        EXPECT_EQ(box.config.get("ram"), c.slider) << c.stored;
    }

    // A key press moves by 1024 and is snapped.
    tab_tests::Sandbox box;
    tab_tests::FakeWindow window;
    box.config.assign("ram", 3000);
    SettingsTab tab(window, box.environment);
    // From 3000, one step right gives 3000 + 1024 = 4024, which snaps to 4096 as in the table
    // above.
    QTest::keyClick(tab.slider(), Qt::Key_Right);
    EXPECT_EQ(tab.slider()->value(), 4096);
    EXPECT_EQ(tab.ram_val_lbl()->text(), "4.0 GB");
}

// Defaults on a fresh config: fullscreen off, close on launch on, no JVM arguments, and the path
// label showing the data folder.
TEST(SettingsTab, SavesAllFourAndReportsAFailedSave) {
    tab_tests::Sandbox box;
    tab_tests::FakeWindow window;
    SettingsTab tab(window, box.environment);
    EXPECT_FALSE(tab.cb_fullscreen()->isChecked());
    EXPECT_TRUE(tab.cb_close()->isChecked());
    EXPECT_EQ(tab.jvm_input()->text(), "");
    EXPECT_EQ(tab.path_lbl()->text().toStdString(), box.dir.path().string());

    // 2300 / 512 = 4.49, so 2300 is stored as 4 × 512 = 2048.
    tab.slider()->setValue(2300);
    tab.cb_fullscreen()->setChecked(true);
    tab.cb_close()->setChecked(false);
    // JVM arguments are trimmed at both ends only; the spaces between arguments are kept as typed.
    tab.jvm_input()->setText("  -Xss2M   -Dx=y  ");
    tab.save_settings();
    const auto file = support::read_json_file(box.dir / "config.json");
    EXPECT_EQ(file["ram"], 2048);
    EXPECT_EQ(file["fullscreen"], true);
    EXPECT_EQ(file["close_on_launch"], false);
    EXPECT_EQ(file["jvm_args"], "-Xss2M   -Dx=y");
    // Success shows green text in Ukrainian.
    EXPECT_EQ(tab.status_lbl()->text(), "✅ Налаштування збережено!");
    EXPECT_TRUE(tab.status_lbl()->styleSheet().contains("#55f060"));

    // A directory where config.json should be makes the next file write fail.
    fs::remove(box.dir / "config.json");
    fs::create_directories(box.dir / "config.json" / "blocked");
    // Any console output of the failed save is captured and dropped so it stays out of the test
    // log.
    testing::internal::CaptureStdout();
    tab.save_settings();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(tab.status_lbl()->text().startsWith("❌ "))
        << tab.status_lbl()->text().toStdString();
    EXPECT_TRUE(tab.status_lbl()->styleSheet().contains("#f87171"));
    // The failed write leaves the in-memory config holding the new values.
    EXPECT_EQ(box.config.get("jvm_args"), "-Xss2M   -Dx=y") << "memory keeps the values";

    // A throwing `open_folder` is reported with the exception's message after "❌ Помилка: ". The
    // tab is built after the hook is replaced.
    box.environment.open_folder = [](const fs::path&) { throw std::runtime_error("no browser"); };
    SettingsTab failing(window, box.environment);
    failing.open_app_folder();
    EXPECT_EQ(failing.status_lbl()->text(), "❌ Помилка: no browser");
}

// The texts of the list's items: a row reads its label, an empty state its own text.
std::vector<QString> list_texts(const SettingsTab& tab) {
    std::vector<QString> texts;
    // A version row is a container widget whose label is found among its children; an empty state
    // is a bare QLabel item. Each item must hold a widget.
    for (int i = 0; i < tab.ver_list_layout()->count(); ++i) {
        QWidget* widget = tab.ver_list_layout()->itemAt(i)->widget();
        auto* label = qobject_cast<QLabel*>(widget);
        if (label == nullptr) {
            label = widget->findChild<QLabel*>();
        }
        texts.push_back(label->text());
    }
    return texts;
}

// The first push button under the row's widget, which is the row's delete button.
QPushButton* delete_button(const SettingsTab& tab, int row) {
    return tab.ver_list_layout()->itemAt(row)->widget()->findChild<QPushButton*>();
}

// Counts how often the home tab is asked to refill its version list, which a successful removal
// must trigger exactly once.
struct Home : vardeen::ui::VersionListOwner {
    int refills = 0;
    void populate_versions() override { ++refills; }
};

TEST(VersionsManager, ListsFoldersAndRemovesThemWithoutFollowingLinks) {
    tab_tests::Sandbox box;
    tab_tests::FakeWindow window;
    Home home;
    window.home = &home;
    std::vector<QString> asked;
    bool accept = true;
    // Records each dialog's title and text and answers with `accept`, so the test can refuse or
    // agree.
    box.environment.confirm = [&](QWidget*, const QString& title, const QString& text) {
        asked.push_back(title + "|" + text);
        return accept;
    };
    SettingsTab tab(window, box.environment);
    // With no versions folder the list reads "Папка версій порожня". With a folder holding only
    // files it reads "Немає встановлених версій" instead.
    EXPECT_EQ(list_texts(tab), std::vector<QString>{"Папка версій порожня"});
    tab.refresh_versions();
    // Old rows are removed by deferred deletion, so settling is needed before the layout is read
    // again.
    tab_tests::settle();
    EXPECT_EQ(list_texts(tab), std::vector<QString>{"Папка версій порожня"});

    fs::create_directories(box.versions());
    test_support::write_text(box.versions() / "notes.txt", "x");
    tab.refresh_versions();
    EXPECT_EQ(list_texts(tab), std::vector<QString>{"Немає встановлених версій"});

    // An empty folder is a version; a link to an outside folder is one too, and removing it
    // removes the link alone.
    fs::create_directories(box.versions() / "<b>1.21");
    fs::create_directories(box.dir / "outside" / "inner");
    test_support::write_text(box.dir / "outside" / "inner" / "keep.jar", "keep");
    fs::create_directory_symlink(box.dir / "outside", box.versions() / "linked");
    tab.refresh_versions();
    // A second refresh must still give two rows: the old rows are replaced, not added to.
    tab.refresh_versions();
    auto texts = list_texts(tab);
    // Directory order is not fixed, so the texts are sorted before comparing.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<QString>{"⚔  <b>1.21", "⚔  linked"}));

    // Finds which unsorted row holds the link.
    const int linked_row = list_texts(tab)[0] == "⚔  linked" ? 0 : 1;
    accept = false;
    // A refused dialog: the rows, the status text and the refill count all stay as they were.
    delete_button(tab, linked_row)->click();
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(tab.ver_list_layout()->count(), 2) << "a refused dialog changes nothing";
    EXPECT_EQ(tab.status_lbl()->text(), "");
    EXPECT_EQ(home.refills, 0);

    accept = true;
    delete_button(tab, linked_row)->click();
    tab_tests::settle();
    // `symlink_status` checks the link itself rather than its target, and the target's file must
    // survive the removal.
    EXPECT_FALSE(fs::exists(fs::symlink_status(box.versions() / "linked")));
    EXPECT_EQ(test_support::read_text(box.dir / "outside" / "inner" / "keep.jar"), "keep");
    EXPECT_EQ(list_texts(tab), std::vector<QString>{"⚔  <b>1.21"});
    EXPECT_EQ(tab.status_lbl()->text(), "✅ Версію linked видалено");
    EXPECT_EQ(home.refills, 1);

    // The name goes into the dialog's rich text escaped.
    delete_button(tab, 0)->click();
    tab_tests::settle();
    EXPECT_EQ(asked.back(),
              "Видалення версії|Ви впевнені, що хочете видалити версію <br><b "
              "style='color:#ffe566'>&lt;b&gt;1.21</b>?<br><br>Ця дія звільнить місце "
              "на диску.");
    EXPECT_EQ(list_texts(tab), std::vector<QString>{"Немає встановлених версій"});

    // A failing removal: red text, the row stays, the home tab is not refilled.
    fs::create_directories(box.versions() / "busy");
    tab.refresh_versions();
    // Removal now throws a filesystem_error carrying "device or resource busy".
    box.environment.remove_version = [](const fs::path& path) {
        throw fs::filesystem_error("cannot remove", path,
                                   std::make_error_code(std::errc::device_or_resource_busy));
    };
    // A new tab is built because the removal hook was replaced in the environment.
    SettingsTab failing(window, box.environment);
    delete_button(failing, 0)->click();
    tab_tests::settle();
    // The expected text holds the error code's message and the path, not the "cannot remove" given
    // to the exception.
    EXPECT_EQ(failing.status_lbl()->text().toStdString(),
              "❌ Помилка видалення: " +
                  std::make_error_code(std::errc::device_or_resource_busy).message() + ": " +
                  (box.versions() / "busy").string());
    EXPECT_TRUE(failing.status_lbl()->styleSheet().contains("#f87171"));
    EXPECT_EQ(list_texts(failing), std::vector<QString>{"⚔  busy"});
    // The refill count stays at 2 from the two earlier removals: a failure does not refill.
    EXPECT_EQ(home.refills, 2);
}

// A removed version's row goes while its button holds the focus the press gave it: the page stays
// where it is, and no other row's button is left with the focus for a Space to remove it too.
TEST(VersionsManager, ARemovalMovesNeitherThePageNorTheFocus) {
    tab_tests::Sandbox box;
    tab_tests::FakeWindow window;
    Home home;
    window.home = &home;
    int asked = 0;
    box.environment.confirm = [&](QWidget*, const QString&, const QString&) {
        ++asked;
        return true;
    };
    // Twelve folders, 1.20.10 to 1.20.21, so the list is taller than the page.
    for (int i = 10; i < 22; ++i) {
        fs::create_directories(box.versions() / ("1.20." + std::to_string(i)));
    }
    SettingsTab tab(window, box.environment);
    // 700×500 keeps the list long enough to need scrolling.
    tab.resize(700, 500);
    tab.show();
    // A window system without a window manager activates only on request, and a busy one late.
    tab.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tab, tab_tests::kWindowWaitMs));
    auto* scroll = tab.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QScrollBar& bar = *scroll->verticalScrollBar();
    QPushButton& remove = *delete_button(tab, 5);
    scroll->ensureWidgetVisible(&remove);
    tab_tests::settle();
    // Precondition: row 5's button is only visible after scrolling, so an unchanged position later
    // means something.
    ASSERT_GT(bar.value(), 0);
    const int scrolled = bar.value();

    // A real mouse click gives the button the focus before its row is removed.
    QTest::mouseClick(&remove, Qt::LeftButton);
    tab_tests::settle();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(list_texts(tab).size(), 11U);
    EXPECT_EQ(bar.value(), scrolled);
    // Space goes to whatever holds the focus; if another delete button had it, `asked` would reach
    // 2.
    QTest::keyClick(tab.windowHandle(), Qt::Key_Space);
    tab_tests::settle();
    EXPECT_EQ(asked, 1) << "a Space asked about another version";
    EXPECT_EQ(bar.value(), scrolled);
}

// The real dialog: Escape refuses, the delete button accepts; a text longer than its 200 px
// hold makes it taller, never cut.
TEST(VersionsManager, ConfirmationDialogAnswers) {
    vardeen::ui::CustomConfirmDialog dialog("Видалення версії", "text");
    // The dialog's fixed width and minimum height are 380×200.
    EXPECT_EQ(dialog.size(), QSize(380, 200));
    const QString removal =
        "Ви впевнені, що хочете видалити версію <br><b style='color:#ffe566'>"
        "1.21.1-fabric-loader-0.16.9</b>?<br><br>Ця дія звільнить місце на диску.";
    vardeen::ui::CustomConfirmDialog tall("Видалення версії", removal);
    tall.show();
    tab_tests::settle();
    EXPECT_EQ(tall.width(), 380);
    EXPECT_GT(tall.height(), 200);
    // Each label is at least as tall as its wrapped text needs and, moved by its parent's
    // position, lies inside the dialog.
    for (const QLabel* label : tall.findChildren<QLabel*>()) {
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << label->text().toStdString();
        EXPECT_TRUE(
            tall.rect().contains(label->geometry().translated(label->parentWidget()->pos())));
    }
    // `exec` blocks in its own loop, so the key press is queued first and runs once that loop
    // starts.
    QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    QTimer::singleShot(0, &dialog, [&] { dialog.confirm_button()->click(); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

// Either answer, holding the keyboard, shows it and keeps its size.
TEST(VersionsManager, ConfirmationDialogMarksTheFocusedAnswer) {
    vardeen::ui::CustomConfirmDialog dialog("Видалення версії", "text");
    dialog.show();
    dialog.activateWindow();
    // The window must be active for focus changes to take effect.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, tab_tests::kWindowWaitMs));
    tab_tests::expect_focus_marked(dialog, {dialog.cancel_button(), dialog.confirm_button()});
}

// The list's lone label reads on the dark card: the window's hint colour without the card's
// border, or the failure colour when the folder cannot be read.
TEST(VersionsManager, EmptyStatesAreReadableOnTheCard) {
    // Each case prepares the versions path, then names the label text expected and its text
    // colour.
    const struct {
        const char* name;
        void (*make)(const fs::path& versions);
        const char* text;
        const char* colour;
    } cases[] = {
        {"no folder", [](const fs::path&) {}, "Папка версій порожня", "#9e854a"},
        {"only files",
         [](const fs::path& versions) {
             fs::create_directories(versions);
             test_support::write_text(versions / "notes.txt", "x");
         },
         "Немає встановлених версій", "#9e854a"},
        {"a file in its place",
         [](const fs::path& versions) { test_support::write_text(versions, "x"); },
         "❌ Не вдалося прочитати папку версій: ", "#f87171"},
    };
    for (const auto& row : cases) {
        tab_tests::Sandbox box;
        row.make(box.versions());
        tab_tests::FakeWindow window;
        SettingsTab tab(window, box.environment);
        ASSERT_EQ(tab.ver_list_layout()->count(), 1) << row.name;
        auto* label = qobject_cast<QLabel*>(tab.ver_list_layout()->itemAt(0)->widget());
        ASSERT_NE(label, nullptr) << row.name;
        // The error label has the reason appended, so only its start is compared.
        EXPECT_TRUE(label->text().startsWith(QString::fromUtf8(row.text))) << row.name;
        // Polishing applies the style sheet so that the palette holds the styled colour before it
        // is read.
        label->ensurePolished();
        EXPECT_EQ(label->palette().color(label->foregroundRole()).name(), row.colour) << row.name;
        EXPECT_EQ(label->frameWidth(), 0) << row.name << ": no border";
    }
}

// Without a file browser the player reads why in the launcher's own words.
TEST(SettingsTab, AFolderThatCannotBeOpenedIsReportedInUkrainian) {
    // Uses the environment's real `open_folder`, with PATH pointing at a folder that does not
    // exist, so no opener program can be found.
    tab_tests::Sandbox box;
    tab_tests::FakeWindow window;
    // The real opening, with no program on the search path to open a folder with.
    box.environment.open_folder =
        vardeen::ui::TabEnvironment::with(box.config, box.dir.path()).open_folder;
    const QByteArray search_path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString((box.dir / "no-programs").string()));
    SettingsTab tab(window, box.environment);
    tab.open_app_folder();
    // PATH is restored right after the call so that later tests see the real search path.
    qputenv("PATH", search_path);
    EXPECT_EQ(tab.status_lbl()->text(),
              QStringLiteral("❌ Помилка: система не змогла відкрити папку ") +
                  QString::fromStdString(box.dir.path().string()));
}

}  // namespace
