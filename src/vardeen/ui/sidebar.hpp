#pragma once
// The navigation column: brand block, five page buttons, a flexible gap, the settings button
// and the launcher's version. A click highlights its button and emits the button's id.

#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

class QFrame;
class QPushButton;
class QVBoxLayout;

namespace vardeen::ui {

class Sidebar : public QWidget {
    Q_OBJECT

  public:
    explicit Sidebar(const QString& version, QWidget* parent = nullptr);

    // Highlights the button of `id_str` (if any) and emits nav_signal with it, every time.
    void set_active(const QString& id_str);
    // Highlights the button of `id_str` (if any) without emitting: for a page switched by code.
    void highlight(const QString& id_str);

    const std::optional<QString>& active_id() const { return active_id_; }
    // The button of `id_str`, or nullptr.
    QPushButton* nav_button(const QString& id_str) const;
    // Navigation ids in the order their buttons were made.
    QStringList nav_ids() const;

    static QString active_style();
    static QString inactive_style();

  Q_SIGNALS:
    void nav_signal(const QString& id);

  private:
    static QFrame* sep();
    void add_nav(const QString& id_str, const QString& icon, const QString& text,
                 QVBoxLayout* layout);
    static void set_nav_style(QPushButton* btn, bool active);

    std::vector<std::pair<QString, QPushButton*>> nav_btns_;
    std::optional<QString> active_id_;
};

}  // namespace vardeen::ui
