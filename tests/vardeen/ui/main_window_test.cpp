/*
 * Tests the main window against two doubles. TestTabs builds the six pages and records the window
 * each was created with. Recorder supplies ShellHooks that capture the window's outside effects
 * (process exit, critical boxes, the update dialog, the start-up worker) instead of carrying them
 * out. Each test builds a fresh TestTabs, Recorder and MainWindow, in that order, so the hooks'
 * captured Recorder outlives the window. Most tests call on_startup_verified directly rather than
 * waiting for the worker's answer.
 */
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "vardeen/config.hpp"
#include "vardeen/ui/main_window.hpp"
#include "vardeen/ui/particles.hpp"
#include "vardeen/ui/sidebar.hpp"
#include "vardeen/ui/startup_worker.hpp"
#include "vardeen/ui/tab_factory.hpp"
#include "vardeen/ui/tabs/tab_test_support.hpp"
#include "vardeen/ui/title_bar.hpp"
#include "vardeen/ui/update_dialog.hpp"

namespace {

using vardeen::ui::CustomUpdateDialog;
using vardeen::ui::Json;
using vardeen::ui::MainWindow;
using vardeen::ui::ShellHooks;

// A home page that counts refills and presses of its one button, an account page with a field,
// the others plain.
class HomePage : public QWidget, public vardeen::ui::VersionListOwner {
  public:
    // The button's slot captures this, so it counts only presses made while the page lives; the
    // focus test expects the count to stay at 0.
    HomePage() {
        auto* layout = new QVBoxLayout(this);
        auto* play = new QPushButton("play");
        QObject::connect(play, &QPushButton::clicked, [this] { ++presses; });
        layout->addWidget(play);
    }
    // Counts calls so the first test can prove window.tab_home() dispatches to this very page.
    void populate_versions() override { ++refills; }
    int refills = 0;
    int presses = 0;
};

// The object name matches the id the first test reads back, and the line edit gives the focus test
// a field to type in before leaving the page.
QWidget* account_page() {
    auto* page = new QWidget;
    page->setObjectName("account");
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLineEdit);
    return page;
}

class TestTabs : public vardeen::ui::TabFactory {
  public:
    // Records every window handed in, then serves home and account itself and passes any other id
    // to the placeholder factory; the first test expects those placeholders to carry their id as
    // object name.
    QWidget* create(const QString& id, vardeen::ui::MainWindowAccess& window) override {
        windows.push_back(&window);
        if (id == "home") {
            return new HomePage;
        }
        if (id == "account") {
            return account_page();
        }
        return placeholders->create(id, window);
    }
    // Owned here, so the placeholder factory lives exactly as long as TestTabs.
    std::unique_ptr<TabFactory> placeholders = vardeen::ui::placeholder_tab_factory();
    // Not owned; one entry per create call, which the first test expects to be six, all the same
    // window.
    std::vector<vardeen::ui::MainWindowAccess*> windows;
};

// Every outside effect of the window, recorded.
struct Recorder {
    // Statuses passed to exit_process, in call order; the process itself never exits.
    std::vector<int> exits;
    // Each critical box as "title|text", so StateTable compares one string.
    std::vector<QString> boxes;
    // Number of run_dialog calls, i.e. dialogs the window asked to show.
    int dialogs = 0;
    // What the user does in the dialog: start the update, then close it.
    bool start_update = false;
    // The started download goes on until the dialog goes (else it fails at once).
    bool update_keeps_running = false;
    // Only tells whether the last dialog run had a parent widget.
    bool dialog_was_modal_with_window_parent = false;

    // Every hook captures this, so the Recorder must outlive the window that holds them.
    ShellHooks hooks() {
        ShellHooks h;
        // The first source polls every 5 ms until its thread is asked to stop, then refuses; the
        // second yields an empty array.
        h.make_startup_worker = [] {
            // Answers nothing until it is stopped, and then nothing at all: the tests call
            // on_startup_verified themselves.
            return std::make_unique<vardeen::ui::StartupWorker>(vardeen::ui::StartupWorker::Sources{
                [] {
                    while (!QThread::currentThread()->isInterruptionRequested()) {
                        QThread::msleep(5);
                    }
                    return Json{{"allowed", false}};
                },
                [] { return Json::array(); }});
        };
        // Records the status instead of ending the test process.
        h.exit_process = [this](int status) { exits.push_back(status); };
        // Ignores the parent and joins title and text with "|".
        h.critical = [this](QWidget*, const QString& title, const QString& text) {
            boxes.push_back(title + "|" + text);
        };
        // keep_running is copied from update_keeps_running when the dialog is made, so a test must
        // set it before on_startup_verified.
        h.make_update_dialog = [this](const Json& policy, QWidget* parent) {
            // The update itself never replaces anything: it fails, at once or when stopped.
            return new CustomUpdateDialog(
                policy, parent,
                [keep_running = update_keeps_running](const std::string&,
                                                      const std::atomic<bool>& stop) {
                    // Runs only while keep_running holds and the dialog has not set stop; with
                    // keep_running false the loop is skipped and the failure comes at once.
                    while (keep_running && !stop) {
                        QThread::msleep(5);
                    }
                    return vardeen::SelfUpdateResult{false, "offline"};
                },
                [] {});
        };
        // Returns without blocking: clicking the update button (when asked) and returning stands
        // for the user starting the update and closing the dialog.
        h.run_dialog = [this](CustomUpdateDialog& dialog) {
            ++dialogs;
            dialog_was_modal_with_window_parent = dialog.parentWidget() != nullptr;
            if (start_update) {
                dialog.btn_upd()->click();
            }
        };
        // The server label the window is given through the hooks.
        h.server_label = "play.example";
        return h;
    }
};

// Wraps a config in the shape on_startup_verified takes; success_data({{"show_update", false}})
// gives {"config": {"show_update": false}, "manifest": []}.
Json success_data(Json config) {
    return {{"config", std::move(config)}, {"manifest", Json::array()}};
}

TEST(MainWindowPages, SixPagesInNavigationOrderAndHomeFirst) {
    TestTabs tabs;
    Recorder recorder;
    MainWindow window(tabs, recorder.hooks());
    const QStringList ids = {"home", "news", "mods", "shaders", "account", "settings"};
    ASSERT_EQ(window.tabs_stack()->count(), 6);
    // Starts at 1: page 0 is HomePage, which has no object name, so home's index is checked on its
    // own below.
    for (int i = 1; i < ids.size(); ++i) {
        EXPECT_EQ(window.tab_indices().value(ids[i], -1), i);
        EXPECT_EQ(window.tabs_stack()->widget(i)->objectName(), ids[i]);
    }
    EXPECT_EQ(window.tab_indices().value("home", -1), 0);
    EXPECT_EQ(tabs.windows.size(), 6u);
    // The cast makes the comparison against the MainWindowAccess base pointer the factory actually
    // received.
    EXPECT_EQ(tabs.windows.front(), static_cast<vardeen::ui::MainWindowAccess*>(&window));
    EXPECT_EQ(window.tabs_stack()->currentIndex(), 0);
    EXPECT_EQ(window.sidebar()->active_id(), std::optional<QString>("home"));

    // The settings page reaches the home page through the window.
    ASSERT_NE(window.tab_home(), nullptr);
    // tab_home() yields the page through its VersionListOwner base, so this call reaches
    // HomePage's override and refills becomes 1.
    window.tab_home()->populate_versions();
    EXPECT_EQ(static_cast<HomePage*>(window.tabs_stack()->widget(0))->refills, 1);

    window.switch_tab("shaders");
    EXPECT_EQ(window.tabs_stack()->currentIndex(), 3);
    // An unknown id leaves the current page (shaders, index 3) as it was.
    window.switch_tab("nowhere");
    EXPECT_EQ(window.tabs_stack()->currentIndex(), 3);
    // A click goes through the sidebar's own signal; the page becomes account, index 4.
    window.sidebar()->nav_button("account")->click();
    EXPECT_EQ(window.tabs_stack()->currentIndex(), 4);
}

TEST(MainWindowPages, SidebarHighlightFollowsPagesSwitchedByCode) {
    TestTabs tabs;
    Recorder recorder;
    MainWindow window(tabs, recorder.hooks());
    vardeen::ui::Sidebar& sidebar = *window.sidebar();
    int emitted = 0;
    QObject::connect(&sidebar, &vardeen::ui::Sidebar::nav_signal, [&emitted] { ++emitted; });
    // Lists every id whose button has exactly the active style; each step expects exactly one.
    const auto highlighted = [&sidebar] {
        QStringList ids;
        for (const QString& id : sidebar.nav_ids()) {
            if (sidebar.nav_button(id)->styleSheet() == vardeen::ui::Sidebar::active_style()) {
                ids << id;
            }
        }
        return ids;
    };
    // Each step: the id switched to (by code, or by a click when marked), the page and the
    // highlight that follow.
    struct Step {
        QString id;
        bool click;
        int page;
        QString lit;
    };
    // "nowhere" keeps the page and highlight left by the click on news; switching to shaders twice
    // checks that re-selecting the current page keeps a single highlight.
    const Step steps[] = {
        {"mods", false, 2, "mods"},       {"settings", false, 5, "settings"},
        {"news", true, 1, "news"},        {"nowhere", false, 1, "news"},
        {"shaders", false, 3, "shaders"}, {"shaders", false, 3, "shaders"},
        {"home", false, 0, "home"},
    };
    for (const Step& step : steps) {
        if (step.click) {
            sidebar.nav_button(step.id)->click();
        } else {
            window.switch_tab(step.id);
        }
        EXPECT_EQ(window.tabs_stack()->currentIndex(), step.page) << step.id.toStdString();
        EXPECT_EQ(highlighted(), QStringList{step.lit}) << step.id.toStdString();
        EXPECT_EQ(sidebar.active_id(), std::optional<QString>(step.lit));
    }
    // Only the click asked for a page; the switches by code emit nothing.
    EXPECT_EQ(emitted, 1);
}

// However the window comes to the front, the keyboard rests on no button: a Space or Enter then
// neither minimises nor closes the window, nor presses anything on the page.
TEST(MainWindowFocus, KeysPressNothingWhenTheWindowComesForward) {
    enum class Way {
        revealed_then_shown,
        shown_then_revealed,
        back_from_another_window,
        maximised_and_restored,
        page_left
    };
    const struct {
        const char* name;
        Way way;
    } cases[] = {
        {"revealed, then shown", Way::revealed_then_shown},
        {"shown, then revealed", Way::shown_then_revealed},
        {"back from another window", Way::back_from_another_window},
        {"maximised and restored with the title bar's button", Way::maximised_and_restored},
        {"home chosen in the sidebar while a field was typed in", Way::page_left},
    };
    // A fresh tabs, recorder and window per case, so no focus or window state carries over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestTabs tabs;
        Recorder recorder;
        MainWindow window(tabs, recorder.hooks());
        // A successful start-up with an empty config, which StateTable expects to show the
        // interface.
        const auto reveal = [&] { window.on_startup_verified(true, "", success_data({})); };
        // An ASSERT inside this lambda returns only from the lambda, so a window that never
        // becomes active is reported and the case goes on.
        const auto bring_forward = [](QWidget& w) {
            w.show();
            w.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w, tab_tests::kWindowWaitMs));
        };
        // The first case reveals before showing; all others show first and reveal after.
        if (c.way == Way::revealed_then_shown) {
            reveal();
        }
        bring_forward(window);
        if (c.way != Way::revealed_then_shown) {
            reveal();
        }
        // Exists in every case but is only shown, and so takes activation, in the
        // back-from-another-window case.
        QWidget other;
        if (c.way == Way::back_from_another_window) {
            bring_forward(other);
            bring_forward(window);
        }
        if (c.way == Way::maximised_and_restored) {
            // Two clicks maximise and then restore, leaving the window normal again.
            QTest::mouseClick(window.title_bar()->btn_max(), Qt::LeftButton);
            QTest::mouseClick(window.title_bar()->btn_max(), Qt::LeftButton);
            ASSERT_FALSE(window.isMaximized());
        }
        if (c.way == Way::page_left) {
            window.switch_tab("account");
            // Focus is put in the field first, so the later click on home has a focused widget
            // inside a page that is being left.
            window.tabs_stack()->currentWidget()->findChild<QLineEdit*>()->setFocus();
            QTest::mouseClick(window.sidebar()->nav_button("home"), Qt::LeftButton);
            ASSERT_EQ(window.tabs_stack()->currentIndex(), 0);
        }
        // On failure the class name of the focused widget is printed.
        QWidget* focused = QApplication::focusWidget();
        EXPECT_EQ(qobject_cast<QAbstractButton*>(focused), nullptr)
            << (focused != nullptr ? focused->metaObject()->className() : "");
        // Keys go to the focused widget, or to the window when nothing has focus, so they are
        // always delivered somewhere.
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
            QTest::keyClick(
                QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &window,
                key);
        }
        EXPECT_FALSE(window.isMinimized());
        EXPECT_FALSE(window.isMaximized());
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(static_cast<HomePage*>(window.tabs_stack()->widget(0))->presses, 0);
    }
}

TEST(MainWindowFrame, SizesLayersAndGrip) {
    TestTabs tabs;
    Recorder recorder;
    MainWindow window(tabs, recorder.hooks());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    // The title bar's text is the window's own title too: the task bar shows it.
    EXPECT_EQ(window.windowTitle(), "Vardeen — Tremwick");
    // Default and minimum sizes are checked before the window is shown.
    EXPECT_EQ(window.size(), QSize(1100, 660));
    EXPECT_EQ(window.minimumSize(), QSize(900, 560));
    // The interface layer stays hidden until start-up is verified.
    EXPECT_TRUE(window.ui_layer()->isHidden());
    // At 900x560 the grip sits 4 pixels from the corner: 900 - 16 - 4 = 880 and 560 - 16 - 4 =
    // 540.
    window.resize(900, 560);
    window.show();
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_EQ(window.windowHandle()->title(), "Vardeen — Tremwick");
    EXPECT_EQ(window.size_grip()->geometry(), QRect(880, 540, 16, 16));
    // Both overlay layers cover the whole central widget.
    EXPECT_EQ(window.ui_layer()->geometry(), window.central()->rect());
    EXPECT_EQ(window.leaf_layer()->geometry(), window.central()->rect());
    // Starting from normal, three toggles give maximised, normal, maximised.
    for (const bool maximized : {true, false, true}) {
        window.toggle_maximized();
        EXPECT_EQ(window.isMaximized(), maximized);
    }
}

TEST(MainWindowNick, ShowsTheConfiguredNickname) {
    TestTabs tabs;
    Recorder recorder;
    // The config is shared by the whole process, so the nickname is cleared before the window
    // reads it and again at the end for later tests.
    vardeen::config_manager().assign("nickname", "");
    MainWindow window(tabs, recorder.hooks());
    EXPECT_EQ(window.lbl_nick()->text(), QString::fromUtf8("👤  Встанови нікнейм"));
    vardeen::config_manager().assign("nickname", "Steve");
    // The label does not follow the config by itself; this call rereads the nickname.
    window.update_top_bar_nick();
    EXPECT_EQ(window.lbl_nick()->text(), QString::fromUtf8("👤  Steve"));
    vardeen::config_manager().assign("nickname", "");
}

// The start-up result and what follows it.
TEST(MainWindowStartup, StateTable) {
    // The dialog's update function here ignores the address, so nothing is ever fetched from it.
    const Json optional_update = {{"show_update", true},
                                  {"mandatory", false},
                                  {"version", "2.0"},
                                  {"downloadUrl", "http://127.0.0.1:9/new"}};
    const Json mandatory_update = {{"show_update", true},
                                   {"mandatory", true},
                                   {"version", "2.0"},
                                   {"downloadUrl", "http://127.0.0.1:9/new"}};
    // Same as the mandatory update but with an empty address; the table expects no dialog and the
    // interface shown.
    Json mandatory_no_address = mandatory_update;
    mandatory_no_address["downloadUrl"] = "";
    // What becomes of the update once the dialog has closed.
    enum class Update { not_started, running, failed };
    // Per case: whether start-up succeeded, its data, what becomes of the update, then the
    // expected dialogs, exit statuses, boxes and whether the interface shows.
    const struct {
        const char* name;
        bool success;
        Json data;
        Update update;
        int dialogs;
        std::vector<int> exits;
        int boxes;
        bool revealed;
    } cases[] = {
        {"refused", false, Json::object(), Update::not_started, 0, {0}, 1, false},
        {"no update",
         true,
         success_data({{"show_update", false}}),
         Update::not_started,
         0,
         {},
         0,
         true},
        {"no config", true, Json::object(), Update::not_started, 0, {}, 0, true},
        {"optional, later",
         true,
         success_data(optional_update),
         Update::not_started,
         1,
         {},
         0,
         true},
        {"optional, running",
         true,
         success_data(optional_update),
         Update::running,
         1,
         {},
         0,
         false},
        {"optional, failed after close",
         true,
         success_data(optional_update),
         Update::failed,
         1,
         {},
         0,
         true},
        {"mandatory, not started",
         true,
         success_data(mandatory_update),
         Update::not_started,
         1,
         {0},
         0,
         false},
        {"mandatory, running",
         true,
         success_data(mandatory_update),
         Update::running,
         1,
         {},
         0,
         false},
        {"mandatory, failed after close",
         true,
         success_data(mandatory_update),
         Update::failed,
         1,
         {0},
         0,
         false},
        {"mandatory without address",
         true,
         success_data(mandatory_no_address),
         Update::not_started,
         0,
         {},
         0,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestTabs tabs;
        Recorder recorder;
        // Both running and failed need the update button clicked; only running keeps the download
        // going.
        recorder.start_update = c.update != Update::not_started;
        recorder.update_keeps_running = c.update == Update::running;
        MainWindow window(tabs, recorder.hooks());
        // "no backend" is the failure text that the refused case expects inside its box.
        window.on_startup_verified(c.success, "no backend", c.data);
        // The update thread's failure is queued: it is taken before anything is checked.
        if (c.update == Update::failed) {
            // Waits until the queued failure has reached the dialog and cleared its started state.
            ASSERT_TRUE(
                tab_tests::wait_until([&] { return !window.update_dialog()->update_started(); }));
        }
        // Runs anything still queued so every effect is in before the checks.
        QCoreApplication::processEvents();
        EXPECT_EQ(recorder.dialogs, c.dialogs);
        EXPECT_EQ(recorder.exits, c.exits);
        EXPECT_EQ(static_cast<int>(recorder.boxes.size()), c.boxes);
        EXPECT_EQ(!window.ui_layer()->isHidden(), c.revealed);
        if (c.boxes > 0) {
            EXPECT_EQ(
                recorder.boxes.front(),
                QString::fromUtf8("Критична помилка|Неможливо запустити лаунчер:\nno backend"));
        }
        if (c.dialogs > 0) {
            EXPECT_TRUE(recorder.dialog_was_modal_with_window_parent);
        }
    }
}

TEST(MainWindowStartup, AnUpdateThatFailsAfterLaterBringsTheInterfaceBack) {
    TestTabs tabs;
    Recorder recorder;
    recorder.start_update = true;
    MainWindow window(tabs, recorder.hooks());
    window.on_startup_verified(
        true, "", success_data({{"show_update", true}, {"downloadUrl", "http://127.0.0.1:9/new"}}));
    // The failure is queued, so just after the call the interface is still hidden.
    ASSERT_TRUE(window.ui_layer()->isHidden());
    // The queued failure arrives while the dialog is closed.
    EXPECT_TRUE(tab_tests::wait_until([&] { return !window.ui_layer()->isHidden(); }));
    // Once the failure arrives the dialog no longer reports a started update.
    EXPECT_FALSE(window.update_dialog()->update_started());
}

// The start-up failure box shows the backend's words as they came: markup stays characters and
// the line break stays a line.
TEST(MainWindowStartup, TheFailureBoxShowsTheTextAsItsCharacters) {
    // Ends in markup that a rich-text box would render as an image; the test expects it shown as
    // characters.
    const QString text =
        QString::fromUtf8("Неможливо запустити лаунчер:\n") + "<img src='/etc/x.png' width=3000>";
    std::optional<Qt::TextFormat> format;
    QString shown;
    // The zero-delay timer fires from within the event loop that runs while the box is open,
    // records what it shows, and accepts it so show_critical can return.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget);
                box != nullptr && box->isVisible()) {
                format = box->textFormat();
                shown = box->text();
                box->accept();
            }
        }
    });
    vardeen::ui::show_critical(nullptr, QString::fromUtf8("Критична помилка"), text);
    // std::optional stays empty, and so fails here, if no visible box was found.
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, text);
}

}  // namespace
