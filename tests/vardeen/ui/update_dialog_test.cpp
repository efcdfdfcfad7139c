/*
 * Tests CustomUpdateDialog, which is built from update info JSON, an update function given the
 * download URL and a stop flag, and a callback that ends the process. The update function runs off
 * the GUI thread: one test's function spins until stopped while the dialog still handles clicks
 * and keys. A failure brings the dialog back to its first state and shows the error text. A
 * success calls the end callback once. The info's "mandatory" decides whether the second button is
 * "exit" or "later", and no key or click starts a second update while one runs.
 */
#include <algorithm>
#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include "vardeen/ui/tabs/tab_test_support.hpp"
#include "vardeen/ui/update_dialog.hpp"

namespace {

using vardeen::SelfUpdateResult;
using vardeen::ui::CustomUpdateDialog;
using Json = nlohmann::ordered_json;

// Counters are atomic because the update function runs on another thread than the test.
struct Calls {
    std::atomic<int> updates{0};
    std::atomic<int> ends{0};
    std::string url;
};

// The update function records its URL and fails with "404 Not Found" unless succeed is set.
CustomUpdateDialog* make(const Json& info, Calls& calls, bool succeed = false) {
    return new CustomUpdateDialog(
        info, nullptr,
        [&calls, succeed](const std::string& url, const std::atomic<bool>&) {
            calls.url = url;
            ++calls.updates;
            return succeed ? SelfUpdateResult{true, {}} : SelfUpdateResult{false, "404 Not Found"};
        },
        [&calls] { ++calls.ends; });
}

TEST(UpdateDialog, ButtonsFollowTheKindOfUpdate) {
    Calls calls;
    const struct {
        Json info;
        bool mandatory;
    } cases[] = {
        {{{"version", "2.0"}, {"mandatory", true}}, true},
        {{{"version", "2.0"}, {"mandatory", false}}, false},
        {{{"version", "2.0"}}, false},
        {{{"version", "2.0"}, {"mandatory", 0}}, false},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CustomUpdateDialog> dialog(make(c.info, calls));
        EXPECT_EQ(dialog->size(), QSize(400, 300));
        EXPECT_EQ(dialog->btn_upd()->text(), QString::fromUtf8("ОНОВИТИ ЗАРАЗ"));
        // Exactly one of the exit and skip buttons exists, depending on the kind of update.
        EXPECT_EQ(dialog->btn_exit() != nullptr, c.mandatory) << c.info.dump();
        EXPECT_EQ(dialog->btn_skip() != nullptr, !c.mandatory) << c.info.dump();
        if (c.mandatory) {
            EXPECT_EQ(dialog->btn_exit()->text(), QString::fromUtf8("ВИХІД"));
        } else {
            EXPECT_EQ(dialog->btn_skip()->text(), QString::fromUtf8("ПІЗНІШЕ"));
        }
    }
}

TEST(UpdateDialog, TitleAndNotesArePlainText) {
    Calls calls;
    const struct {
        Json info;
        QString title;
        QString notes;
    } cases[] = {
        {{{"version", "2.0"}},
         QString::fromUtf8("Доступне оновлення v2.0"),
         QString::fromUtf8("— Немає опису")},
        {{{"version", 3}, {"changelog", ""}}, QString::fromUtf8("Доступне оновлення v3"), ""},
        {{{"version", "2.0"}, {"changelog", "<b>bold</b> & more"}},
         QString::fromUtf8("Доступне оновлення v2.0"),
         "<b>bold</b> & more"},
        {{{"version", "<img src='/etc/x.png' width=3000>"}},
         QString::fromUtf8("Доступне оновлення v<img src='/etc/x.png' width=3000>"),
         QString::fromUtf8("— Немає опису")},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CustomUpdateDialog> dialog(make(c.info, calls));
        EXPECT_EQ(dialog->title_text(), c.title);
        EXPECT_EQ(dialog->changelog_box()->toPlainText(), c.notes);
        EXPECT_TRUE(dialog->changelog_box()->isReadOnly());
        // The title and the failure line show what the network sent as its characters.
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
}

// Notes longer than their box scroll with the window's dark scroll bar, not the platform's light
// one.
TEST(UpdateDialog, LongNotesScrollWithTheWindowsScrollBar) {
    Calls calls;
    std::string notes;
    // Thirty lines are enough to overflow the notes box, so its scroll bar shows.
    for (int i = 1; i <= 30; ++i) {
        notes += "- Виправлено помилку номер " + std::to_string(i) + "\n";
    }
    std::unique_ptr<CustomUpdateDialog> dialog(
        make({{"version", "1.2.0"}, {"changelog", notes}}, calls));
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get(), tab_tests::kWindowWaitMs));
    const QScrollBar& bar = *dialog->changelog_box()->verticalScrollBar();
    ASSERT_TRUE(bar.isVisible());
    // Grabs only the scroll bar's area; every pixel having a gray value below 128 means the bar is
    // dark.
    const QImage shown =
        dialog->grab(QRect(bar.mapTo(dialog.get(), QPoint(0, 0)), bar.size())).toImage();
    int lightest = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            lightest = std::max(lightest, qGray(shown.pixel(x, y)));
        }
    }
    EXPECT_LT(lightest, 128);
}

TEST(UpdateDialog, EscapeNeverClosesOtherKeysReachTheDialog) {
    Calls calls;
    for (const bool mandatory : {true, false}) {
        std::unique_ptr<CustomUpdateDialog> dialog(
            make({{"version", "2.0"}, {"mandatory", mandatory}}, calls));
        dialog->show();
        // Escape is swallowed whether or not the update is mandatory.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog.get(), &escape);
        EXPECT_TRUE(dialog->isVisible());
        // Enter reaches QDialog, which presses the default button: the update starts.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        dialog->btn_upd()->setDefault(true);
        QCoreApplication::sendEvent(dialog.get(), &enter);
        EXPECT_TRUE(dialog->update_started());
    }
}

TEST(UpdateDialog, StartingMarksAtOnceAndAFailureResetsTheDialog) {
    Calls calls;
    std::unique_ptr<CustomUpdateDialog> dialog(
        make({{"version", "2.0"}, {"downloadUrl", "http://127.0.0.1:9/Vardeen.exe"}}, calls));
    dialog->show();
    dialog->btn_upd()->click();
    EXPECT_TRUE(dialog->update_started());
    EXPECT_FALSE(dialog->btn_upd()->isEnabled());
    EXPECT_EQ(dialog->btn_upd()->text(), QString::fromUtf8("ЗАВАНТАЖЕННЯ..."));
    // While downloading, the later button stays usable.
    EXPECT_TRUE(dialog->btn_skip()->isEnabled());
    // A second click cannot start a second update.
    dialog->btn_upd()->click();

    // The update function fails, and the dialog resets itself once the background work ends.
    ASSERT_TRUE(tab_tests::wait_until([&] { return !dialog->update_started(); }));
    EXPECT_EQ(calls.updates, 1);
    EXPECT_EQ(calls.url, "http://127.0.0.1:9/Vardeen.exe");
    // A failed update never ends the process.
    EXPECT_EQ(calls.ends, 0);
    EXPECT_FALSE(dialog->update_started());
    EXPECT_TRUE(dialog->btn_upd()->isEnabled());
    EXPECT_EQ(dialog->btn_upd()->text(), QString::fromUtf8("ОНОВИТИ ЗАРАЗ"));
    EXPECT_FALSE(dialog->error_label()->isHidden());
    EXPECT_TRUE(dialog->error_label()->text().contains("404 Not Found"));

    // "Later" now closes the dialog with no update under way.
    dialog->btn_skip()->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->update_started());
}

// Pressed, "update now" is disabled; the focus it held goes to no other button, so a Space or
// Enter that follows leaves the update going and the dialog open.
TEST(UpdateDialog, KeysAfterTheUpdatePressActOnNoOtherButton) {
    // Each update function spins until asked to stop, so the update is still running when the key
    // arrives.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        CustomUpdateDialog dialog(
            {{"version", "2.0"}}, nullptr,
            [](const std::string&, const std::atomic<bool>& stop) {
                while (!stop) {
                    QThread::msleep(5);
                }
                return SelfUpdateResult{false, "stopped"};
            },
            [] {});
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, tab_tests::kWindowWaitMs));
        QTest::mouseClick(dialog.btn_upd(), Qt::LeftButton);
        ASSERT_TRUE(dialog.update_started());
        EXPECT_FALSE(dialog.btn_skip()->hasFocus());
        QTest::keyClick(
            QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &dialog, key);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.update_started());
    }
}

// Each button that can hold the keyboard shows it, and keeps its size.
TEST(UpdateDialog, AFocusedButtonIsMarked) {
    Calls calls;
    for (const bool mandatory : {false, true}) {
        std::unique_ptr<CustomUpdateDialog> dialog(
            make({{"version", "2.0"}, {"mandatory", mandatory}}, calls));
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get(), tab_tests::kWindowWaitMs));
        // The second button is exit for a mandatory update and later otherwise.
        QPushButton* second = mandatory ? dialog->btn_exit() : dialog->btn_skip();
        tab_tests::expect_focus_marked(*dialog, {dialog->btn_upd(), second});
    }
}

TEST(UpdateDialog, ASuccessfulUpdateEndsTheProcess) {
    Calls calls;
    std::unique_ptr<CustomUpdateDialog> dialog(make({{"version", "2.0"}}, calls, true));
    dialog->btn_upd()->click();
    // The end callback runs only after the background update reports success, hence the wait.
    ASSERT_TRUE(tab_tests::wait_until([&] { return calls.ends.load() > 0; }));
    EXPECT_EQ(calls.ends, 1);
    EXPECT_EQ(calls.url, "");  // no address: the updater reports it
}

}  // namespace
