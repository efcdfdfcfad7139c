#pragma once
// Shared pieces of the tab tests: the offscreen application, waiting for queued reports, a main
// window stand-in and an environment over a temporary data folder.

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QLayout>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QStyleHints>
#include <QWidget>

#include "test_paths.hpp"
#include "vardeen/config.hpp"
#include "vardeen/ui/main_window.hpp"
#include "vardeen/ui/tab_factory.hpp"
#include "vardeen/ui/tabs/tab_environment.hpp"

namespace tab_tests {

// How long a test waits for the window system to show or activate a window that it holds: a
// loaded machine answers late.
constexpr int kWindowWaitMs = 60000;

// Processes events until `done` holds; false when `limit` passed first.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));
// Processes the events already posted (queued signals, deferred deletes).
void settle();

// Does `use` with a window that shows only for a while (a tooltip, a pop-up list, a menu), which
// may close or delete itself whenever the event loop runs: its own timer, a late event of the
// window system. `show` shows it; `find` returns it while it is visible, found anew on every turn
// and never kept across one. `use` runs once the window is exposed and painted, right after a
// check that it still shows, with nothing in between; when it went away before, it is shown
// again. False when it never stayed that long within `limit`. `use` must not run the event loop.
bool while_shown(const std::function<void()>& show, const std::function<QWidget*()>& find,
                 const std::function<void(QWidget&)>& use,
                 std::chrono::milliseconds limit = std::chrono::seconds(60));
// The visible tooltip, if there is one.
QWidget* shown_tooltip();
// What the screen shows where `window` is, pop-ups and tooltips over it included.
QPixmap on_screen(const QWidget& window);

// The widgets of a layout's rows (also those scheduled for deletion).
std::vector<QWidget*> row_widgets(const QLayout* layout);

struct FakeWindow : vardeen::ui::MainWindowAccess {
    int top_bar_updates = 0;
    vardeen::ui::VersionListOwner* home = nullptr;
    void update_top_bar_nick() override { ++top_bar_updates; }
    vardeen::ui::VersionListOwner* tab_home() override { return home; }
};

// Sets the system's double-click interval to `milliseconds` for its lifetime: long enough for a
// test's own clicks (and a loaded machine's slow arrivals) to count as one double click.
struct LongDoubleClick {
    explicit LongDoubleClick(int milliseconds) { hints.setMouseDoubleClickInterval(milliseconds); }
    ~LongDoubleClick() { hints.setMouseDoubleClickInterval(kept); }
    LongDoubleClick(const LongDoubleClick&) = delete;
    LongDoubleClick& operator=(const LongDoubleClick&) = delete;
    QStyleHints& hints = *QGuiApplication::styleHints();
    const int kept = hints.mouseDoubleClickInterval();
};

// A data folder with its configuration and an environment over them whose operating-system
// actions are harmless (no dialog, no file browser); addresses empty.
struct Sandbox {
    Sandbox();
    test_support::TempDir dir;
    vardeen::Config config;
    vardeen::ui::TabEnvironment environment;
    std::filesystem::path versions() const { return dir / "versions"; }
    // Readies the environment for the whole window: the server badge asks `status_service`
    // about "play.example", and Play has a launcher that is never started.
    void serve_window(const std::string& status_service);
};

// The main window over `tabs` with the program's fonts, shown and revealed as after an allowing
// start-up check, its top bar reading `config`; the check, the program's exit and message boxes
// are stand-ins.
std::unique_ptr<vardeen::ui::MainWindow> revealed_window(vardeen::ui::TabFactory& tabs,
                                                         const vardeen::Config& config);

// Each of `buttons` looks different when it holds the keyboard focus than when `holder` holds it,
// and keeps its size (a GoogleTest expectation per button).
void expect_focus_marked(QWidget& holder, std::initializer_list<QPushButton*> buttons);

// Saves `picture` as screenshots/<name>.png under the working directory; false when it is empty
// or could not be written.
bool save_picture(const QPixmap& picture, const std::string& name);

}  // namespace tab_tests
