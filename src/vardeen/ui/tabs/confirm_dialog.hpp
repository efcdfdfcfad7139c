#pragma once
// The launcher's own frameless confirmation dialog: a title, a (rich) text, "СКАСУВАТИ" and
// "ВИДАЛИТИ".

#include <QDialog>
#include <QString>

class QFrame;
class QPushButton;

namespace vardeen::ui {

class CustomConfirmDialog : public QDialog {
    Q_OBJECT

  public:
    CustomConfirmDialog(const QString& title, const QString& text, QWidget* parent = nullptr);

    QFrame* frame() const { return frame_; }
    QPushButton* cancel_button() const { return cancel_; }
    QPushButton* confirm_button() const { return confirm_; }

  private:
    QFrame* frame_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

// Runs the dialog modally; true when accepted.
bool confirm_with_dialog(QWidget* parent, const QString& title, const QString& text);

}  // namespace vardeen::ui
