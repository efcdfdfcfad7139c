#pragma once
// The frameless window's own title bar: title, minimise, maximise and close. Dragging it with
// the left button moves the window (a maximised one is restored under the cursor first); a left
// double click asks to toggle maximisation.

#include <memory>
#include <optional>

#include <QPoint>
#include <QString>
#include <QWidget>

class QPushButton;

namespace vardeen::ui {

// What dragging needs of the window; the bar's top-level window by default.
class DraggedWindow {
  public:
    virtual ~DraggedWindow() = default;
    virtual bool is_maximized() const = 0;
    virtual void show_normal() = 0;
    virtual int width() const = 0;
    virtual QPoint pos() const = 0;
    virtual void move(QPoint top_left) = 0;
};

class CustomTitleBar : public QWidget {
    Q_OBJECT

  public:
    explicit CustomTitleBar(QWidget* parent = nullptr);
    ~CustomTitleBar() override;

    // The title the bar shows, and the window's own for the task bar and the window list.
    static QString title();

    // Replaces the window that dragging moves (tests).
    void set_dragged_window(std::unique_ptr<DraggedWindow> window);

    QPushButton* btn_min() const { return btn_min_; }
    QPushButton* btn_max() const { return btn_max_; }
    QPushButton* btn_close() const { return btn_close_; }
    const std::optional<QPoint>& start_pos() const { return start_pos_; }

  Q_SIGNALS:
    void close_signal();
    void min_signal();
    void max_signal();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    static QPushButton* create_btn(const QString& text, bool is_close);
    DraggedWindow& dragged();

    QPushButton* btn_min_ = nullptr;
    QPushButton* btn_max_ = nullptr;
    QPushButton* btn_close_ = nullptr;
    std::optional<QPoint> start_pos_;
    std::unique_ptr<DraggedWindow> dragged_;
};

}  // namespace vardeen::ui
