/*
 * Tests CustomTitleBar over a FakeWindow that stands in for the DraggedWindow interface. Synthetic
 * mouse events go straight to the bar, and the bar drives the window through is_maximized,
 * show_normal, width, pos and move. A left press remembers the cursor, each move shifts the window
 * by the cursor's way since the press, and a release or a right press ends the drag. Dragging a
 * maximised window first restores it, then centres it under the cursor.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>

#include "vardeen/ui/title_bar.hpp"

namespace {

using vardeen::ui::CustomTitleBar;

// A window that only records: normal width 1000 px, and a maximised one spans the screen.
struct FakeWindow : vardeen::ui::DraggedWindow {
    // State lives outside FakeWindow because the bar takes ownership of the window; the test reads
    // positions and restore counts through the fixture.
    struct State {
        bool maximized = false;
        QPoint pos{100, 50};
        int restores = 0;
    };
    explicit FakeWindow(State& s) : state(s) {}
    bool is_maximized() const override { return state.maximized; }
    // A restore counts itself and puts the window back at (100, 50), the base the restore test
    // adds the vertical way to.
    void show_normal() override {
        state.maximized = false;
        ++state.restores;
        state.pos = QPoint(100, 50);
    }
    int width() const override { return state.maximized ? 1920 : 1000; }
    QPoint pos() const override { return state.maximized ? QPoint(0, 0) : state.pos; }
    void move(QPoint p) override { state.pos = p; }
    State& state;
};

void send(CustomTitleBar& bar, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
          QPoint global) {
    // Only the global position varies between events; the local one is fixed at (10, 10).
    QMouseEvent event(type, QPointF(10, 10), QPointF(global), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&bar, &event);
}

void press(CustomTitleBar& bar, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    send(bar, QEvent::MouseButtonPress, button, button, at);
}
void move_to(CustomTitleBar& bar, QPoint at, Qt::MouseButtons held = Qt::LeftButton) {
    send(bar, QEvent::MouseMove, Qt::NoButton, held, at);
}
void release(CustomTitleBar& bar, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    send(bar, QEvent::MouseButtonRelease, button, Qt::NoButton, at);
}

struct Fixture {
    // state is declared before bar, so it outlives the FakeWindow the bar owns and refers to it.
    Fixture() { bar.set_dragged_window(std::make_unique<FakeWindow>(state)); }
    FakeWindow::State state;
    CustomTitleBar bar;
};

TEST(TitleBar, ButtonsEmitOneSignalEach) {
    Fixture f;
    std::vector<const char*> emitted;
    QObject::connect(&f.bar, &CustomTitleBar::min_signal, [&] { emitted.push_back("min"); });
    QObject::connect(&f.bar, &CustomTitleBar::max_signal, [&] { emitted.push_back("max"); });
    QObject::connect(&f.bar, &CustomTitleBar::close_signal, [&] { emitted.push_back("close"); });
    // Fixed sizes: bar 36 px high, close button 30x26.
    EXPECT_EQ(f.bar.height(), 36);
    EXPECT_EQ(f.bar.btn_close()->size(), QSize(30, 26));
    EXPECT_EQ(f.bar.btn_min()->text(), QString::fromUtf8("─"));
    EXPECT_EQ(f.bar.btn_max()->text(), QString::fromUtf8("□"));
    EXPECT_EQ(f.bar.btn_close()->text(), QString::fromUtf8("✕"));
    f.bar.btn_min()->click();
    f.bar.btn_max()->click();
    f.bar.btn_close()->click();
    EXPECT_EQ(emitted, (std::vector<const char*>{"min", "max", "close"}));
    // Clicking the buttons only emits signals; it never moves the window.
    EXPECT_EQ(f.state.pos, QPoint(100, 50));

    // Double click: left emits once, right nothing; neither starts a drag.
    emitted.clear();
    send(f.bar, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, {500, 10});
    send(f.bar, QEvent::MouseButtonDblClick, Qt::RightButton, Qt::RightButton, {500, 10});
    EXPECT_EQ(emitted, (std::vector<const char*>{"max"}));
}

TEST(TitleBar, DragMovesByTheCursorsWayInOneStepOrMany) {
    const std::vector<std::vector<QPoint>> paths = {
        {{230, 30}},
        {{201, 20}, {210, 22}, {220, 25}, {215, 28}, {230, 30}},
    };
    for (const auto& path : paths) {
        Fixture f;
        press(f.bar, {200, 20});
        for (const QPoint p : path) {
            move_to(f.bar, p);
        }
        release(f.bar, path.back());
        // Press at (200, 20), end at (230, 30): the way is (30, 10), so (100, 50) becomes (130,
        // 60) whether it comes in one move or through detours.
        EXPECT_EQ(f.state.pos, QPoint(130, 60)) << path.size() << " steps";
        // Moves after the release do nothing.
        move_to(f.bar, {400, 400}, Qt::NoButton);
        EXPECT_EQ(f.state.pos, QPoint(130, 60));
    }
}

TEST(TitleBar, MaximisedWindowIsRestoredUnderTheCursor) {
    const struct {
        int cursor_x;
        int expected_left;
    } cases[] = {{700, 200}, {300, 0}, {500, 0}, {501, 1}};
    for (const auto& c : cases) {
        Fixture f;
        f.state.maximized = true;
        press(f.bar, {c.cursor_x - 5, 10});
        move_to(f.bar, {c.cursor_x, 25});
        EXPECT_EQ(f.state.restores, 1);
        // Top edge after the restore (50) plus the vertical way (15).
        EXPECT_EQ(f.state.pos, QPoint(c.expected_left, 65)) << c.cursor_x;
    }
}

TEST(TitleBar, RightButtonNeverDragsAndEndsALeftDrag) {
    Fixture f;
    press(f.bar, {200, 20}, Qt::RightButton);
    move_to(f.bar, {260, 40}, Qt::RightButton);
    EXPECT_EQ(f.state.pos, QPoint(100, 50));

    press(f.bar, {200, 20});
    move_to(f.bar, {210, 20});
    EXPECT_EQ(f.state.pos, QPoint(110, 50));
    // A right press during a left drag ends it: the window stays at (110, 50) and no start
    // position is kept.
    press(f.bar, {210, 20}, Qt::RightButton);
    release(f.bar, {210, 20}, Qt::RightButton);
    move_to(f.bar, {300, 90});
    EXPECT_EQ(f.state.pos, QPoint(110, 50));
    EXPECT_FALSE(f.bar.start_pos().has_value());
}

}  // namespace
