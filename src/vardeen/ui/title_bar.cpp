/*
 * Builds the frameless window's title bar and moves the window by hand. A left press records the
 * global cursor position. Each move shifts the window by the change since the last event, then
 * stores the new position. A release clears it. Moves go through a DraggedWindow, created on first
 * drag over the bar's top-level window unless set_dragged_window supplied one. The three buttons
 * only emit signals; the bar never minimises, maximises or closes anything itself.
 */
#include "vardeen/ui/title_bar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "vardeen/ui/paint_cache.hpp"

namespace vardeen::ui {

namespace {

// Forwards every call to bar_.window(), looked up at call time, so it follows the bar's current
// top-level window.
class TopLevelWindow final : public DraggedWindow {
  public:
    explicit TopLevelWindow(QWidget& bar) : bar_(bar) {}
    bool is_maximized() const override { return bar_.window()->isMaximized(); }
    void show_normal() override { bar_.window()->showNormal(); }
    int width() const override { return bar_.window()->width(); }
    QPoint pos() const override { return bar_.window()->pos(); }
    void move(QPoint top_left) override { bar_.window()->move(top_left); }

  private:
    QWidget& bar_;
};

}  // namespace

CustomTitleBar::CustomTitleBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(36);
    setStyleSheet(
        "QWidget { background-color: rgba(5,3,0,0.98); "
        "border-bottom: 1px solid rgba(245,200,66,0.12); }");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 8, 0);
    layout->setSpacing(8);

    auto* title = new QLabel(CustomTitleBar::title());
    title->setStyleSheet(
        "font-family: 'Segoe UI'; font-weight: bold; font-size: 11px; color: #6a5030; "
        "border: none; background: transparent;");
    cache_painting(title);
    layout->addWidget(title);
    layout->addStretch();

    btn_min_ = create_btn(QString::fromUtf8("─"), false);
    btn_max_ = create_btn(QString::fromUtf8("□"), false);
    btn_close_ = create_btn(QString::fromUtf8("✕"), true);
    connect(btn_min_, &QPushButton::clicked, this, [this] { Q_EMIT min_signal(); });
    connect(btn_max_, &QPushButton::clicked, this, [this] { Q_EMIT max_signal(); });
    connect(btn_close_, &QPushButton::clicked, this, [this] { Q_EMIT close_signal(); });
    layout->addWidget(btn_min_);
    layout->addWidget(btn_max_);
    layout->addWidget(btn_close_);
}

CustomTitleBar::~CustomTitleBar() = default;

QString CustomTitleBar::title() {
    return QString::fromUtf8("Vardeen — Tremwick");
}

QPushButton* CustomTitleBar::create_btn(const QString& text, bool is_close) {
    auto* button = new QPushButton(text);
    cache_painting(button);
    button->setFixedSize(30, 26);
    button->setCursor(Qt::PointingHandCursor);
    // Like the system's own caption buttons, mouse-only: the keyboard's Space never minimises
    // or closes the window.
    button->setFocusPolicy(Qt::NoFocus);
    // The close button gets a smaller glyph and a red hover; the other two hover in gold.
    const QString font_size = is_close ? "10" : "12";
    const QString hover_background = is_close ? "#c0392b" : "rgba(245,200,66,0.15)";
    const QString hover_color = is_close ? "white" : "#ffe566";
    button->setStyleSheet(QString("QPushButton { background-color: transparent; color: #6a5030; "
                                  "border: none; border-radius: 5px; font-size: %1px; } "
                                  "QPushButton:hover { background-color: %2; color: %3; }")
                              .arg(font_size, hover_background, hover_color));
    return button;
}

void CustomTitleBar::set_dragged_window(std::unique_ptr<DraggedWindow> window) {
    dragged_ = std::move(window);
}

// Created on first use only, so a window given to set_dragged_window before any drag replaces the
// default entirely.
DraggedWindow& CustomTitleBar::dragged() {
    if (!dragged_) {
        dragged_ = std::make_unique<TopLevelWindow>(*this);
    }
    return *dragged_;
}

void CustomTitleBar::mousePressEvent(QMouseEvent* event) {
    // Only a left press starts a drag. Other buttons leave start_pos_ as it was.
    if (event->button() == Qt::LeftButton) {
        start_pos_ = event->globalPosition().toPoint();
    }
}

void CustomTitleBar::mouseMoveEvent(QMouseEvent* event) {
    if (!start_pos_) {
        return;
    }
    const QPoint cursor = event->globalPosition().toPoint();
    const QPoint delta = cursor - *start_pos_;
    DraggedWindow& window = dragged();
    // Restoring a maximised window changes its width. The window is then placed with the cursor at
    // its horizontal middle. Example: cursor x=1000 and restored width 901 give 1000−450.5=549.5,
    // cut to 549. Cursor x=300 and width 900 give −150, clamped to 0.
    if (window.is_maximized()) {
        window.show_normal();
        const int new_w = window.width();
        // Cut toward zero, then kept on the screen's left edge.
        int new_x = static_cast<int>(cursor.x() - new_w / 2.0);
        if (new_x < 0) {
            new_x = 0;
        }
        // The vertical position keeps the restored window's y plus this event's vertical change.
        // Only x is recomputed from the cursor.
        window.move(QPoint(new_x, window.pos().y() + delta.y()));
    } else {
        window.move(window.pos() + delta);
    }
    // Storing the cursor keeps each delta relative to the previous event, not to the press.
    // Without it the window would run away.
    start_pos_ = cursor;
}

void CustomTitleBar::mouseReleaseEvent(QMouseEvent* /*event*/) {
    // A release of any button ends the drag.
    start_pos_.reset();
}

void CustomTitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Only asks for the toggle; whoever connects to max_signal decides what maximising means.
        Q_EMIT max_signal();
    }
}

}  // namespace vardeen::ui
