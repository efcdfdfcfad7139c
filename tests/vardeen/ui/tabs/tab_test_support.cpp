/*
 * Shared helpers for the tab tests. Some wait on the event loop: polling until a condition holds,
 * flushing posted events and deferred deletes, or holding a short-lived window until it stays
 * shown. Others read layouts and the screen. `Sandbox` and `revealed_window` build a tab
 * environment or a shown main window whose operating-system actions and start-up check are
 * replaced with harmless ones.
 */
#include "tab_test_support.hpp"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLayoutItem>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "vardeen/launcher_core.hpp"
#include "vardeen/ui/fonts.hpp"
#include "vardeen/ui/startup_worker.hpp"

namespace tab_tests {

// Each turn processes events for up to 10 ms, then sleeps 2 ms. The deadline is checked only while
// `done` is false, so a condition that holds at the limit still counts.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Layout items without a widget, such as spacers and stretches, are skipped.
std::vector<QWidget*> row_widgets(const QLayout* layout) {
    std::vector<QWidget*> widgets;
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget* widget = layout->itemAt(i)->widget()) {
            widgets.push_back(widget);
        }
    }
    return widgets;
}

// `processEvents` does not deliver deferred deletes, so they are sent explicitly before and after
// it. The second send removes widgets that slots scheduled for deletion during processing.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool while_shown(const std::function<void()>& show, const std::function<QWidget*()>& find,
                 const std::function<void(QWidget&)>& use, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto exposed = [](QWidget* shown) {
        const QWindow* handle = shown != nullptr ? shown->windowHandle() : nullptr;
        return handle != nullptr && handle->isExposed();
    };
    // Each turn shows the window anew and waits, within what remains of the limit, for it to
    // vanish or be exposed.
    while (std::chrono::steady_clock::now() < deadline) {
        show();
        bool gone = false;
        const bool waited = wait_until(
            [&] {
                QWidget* shown = find();
                // A window that vanished during the wait sends the loop round to show it again.
                gone = shown == nullptr;
                return gone || exposed(shown);
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()));
        if (!waited) {
            return false;
        }
        settle();  // paints it, and may close it
        // Looked up again because settling may have closed or deleted it; `use` runs immediately
        // after this check, with no event processing between.
        if (QWidget* shown = find(); !gone && exposed(shown)) {
            use(*shown);
            return true;
        }
    }
    return false;
}

QWidget* shown_tooltip() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowType() == Qt::ToolTip && top->isVisible()) {
            return top;
        }
    }
    return nullptr;
}

// Grabbing window 0 takes the whole screen over the frame's area, so pop-ups drawn above the
// window are included.
QPixmap on_screen(const QWidget& window) {
    const QRect area = window.frameGeometry();
    return window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

// `dir` is declared before `config` and `environment`, so the folder exists before the config and
// environment are built over it. Confirmation always answers yes and opening a folder does
// nothing.
Sandbox::Sandbox()
    : config(dir.path(), dir / "config.json"),
      environment(vardeen::ui::TabEnvironment::with(config, dir.path())) {
    environment.confirm = [](QWidget*, const QString&, const QString&) { return true; };
    environment.open_folder = [](const std::filesystem::path&) {};
}

void Sandbox::serve_window(const std::string& status_service) {
    environment.status_service = status_service;
    environment.community_server = "play.example";
    // Each call builds a launcher over an empty launch context.
    environment.make_launcher = [] {
        return std::make_unique<vardeen::LauncherCore>(vardeen::LaunchContext{});
    };
}

std::unique_ptr<vardeen::ui::MainWindow> revealed_window(vardeen::ui::TabFactory& tabs,
                                                         const vardeen::Config& config) {
    vardeen::ui::install_font_substitutes();
    vardeen::ui::ShellHooks hooks;
    // The start-up worker's sources answer at once with an allowing check and an empty list, so no
    // network is reached.
    hooks.make_startup_worker = [] {
        return std::make_unique<vardeen::ui::StartupWorker>(
            vardeen::ui::StartupWorker::Sources{[] {
                                                    return vardeen::ui::Json{{"allowed", true}};
                                                },
                                                [] { return vardeen::ui::Json::array(); }});
    };
    hooks.exit_process = [](int) {};
    hooks.critical = [](QWidget*, const QString&, const QString&) {};
    hooks.server_label = QStringLiteral("play.example");
    hooks.config = &config;
    auto window = std::make_unique<vardeen::ui::MainWindow>(tabs, hooks);
    window->show();
    // Reporting a passed check reveals the window; nullptr is returned if it is not exposed within
    // kWindowWaitMs.
    window->on_startup_verified(true, QString(), vardeen::ui::Json::object());
    if (!QTest::qWaitForWindowExposed(window.get(), kWindowWaitMs)) {
        return nullptr;
    }
    return window;
}

bool save_picture(const QPixmap& picture, const std::string& name) {
    const auto folder = std::filesystem::absolute("screenshots");
    std::filesystem::create_directories(folder);
    const auto path = folder / (name + ".png");
    // An empty picture is rejected before writing; the folder is created under the working
    // directory.
    return !picture.isNull() && picture.save(QString::fromStdString(path.string()));
}

void expect_focus_marked(QWidget& holder, std::initializer_list<QPushButton*> buttons) {
    for (QPushButton* button : buttons) {
        SCOPED_TRACE(button->text().toStdString());
        // The holder takes the focus first, so the first grab shows the button unfocused. The size
        // check catches a focus mark that resizes the button.
        holder.setFocus();
        const QSize size = button->size();
        const QImage plain = button->grab().toImage();
        button->setFocus();
        ASSERT_TRUE(button->hasFocus());
        EXPECT_NE(button->grab().toImage(), plain);
        EXPECT_EQ(button->size(), size);
    }
}

}  // namespace tab_tests
