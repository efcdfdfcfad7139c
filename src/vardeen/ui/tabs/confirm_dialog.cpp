/*
 * Builds a modal confirmation dialog with no window frame. Its visible edge is a styled rounded
 * frame holding an upper-cased title, a wrapped text, and a cancel and a confirm button. Cancel
 * rejects and confirm accepts. The dialog's final size is fixed at the given width, grown in
 * height to fit the wrapped text. confirm_with_dialog runs one dialog on the stack and turns its
 * outcome into a bool.
 */
#include "vardeen/ui/tabs/confirm_dialog.hpp"

#include <algorithm>

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "vardeen/ui/tabs/fonts.hpp"

namespace vardeen::ui {

CustomConfirmDialog::CustomConfirmDialog(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    // A frameless window with a translucent background makes the rounded frame_ the only visible
    // edge; the corners outside its radius stay see-through.
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    constexpr int kWidth = 380;
    constexpr int kLeastHeight = 200;

    // The outer layout holds only frame_, which carries the style, so the rounded border is drawn
    // on a child rather than on the translucent dialog.
    auto* outer = new QVBoxLayout(this);
    frame_ = new QFrame;
    frame_->setStyleSheet(QStringLiteral(
        "QFrame { background-color: #120e00; border: 2px solid #ffe566; border-radius: 15px; }"));
    outer->addWidget(frame_);

    auto* layout = new QVBoxLayout(frame_);
    layout->setContentsMargins(25, 20, 25, 20);

    auto* title_lbl = new QLabel(title.toUpper());
    title_lbl->setFont(font_of("Courier New", 12, true));
    title_lbl->setStyleSheet(QStringLiteral("color: #ffe566; border: none;"));
    title_lbl->setAlignment(Qt::AlignCenter);
    layout->addWidget(title_lbl);

    auto* text_lbl = new QLabel(text);
    text_lbl->setFont(font_of("Segoe UI", 11));
    text_lbl->setStyleSheet(
        QStringLiteral("color: #fdf2cc; border: none; margin-top: 10px; margin-bottom: 10px;"));
    text_lbl->setAlignment(Qt::AlignCenter);
    // Word wrap makes the label's height depend on its width, which the size computed at the end
    // relies on.
    text_lbl->setWordWrap(true);
    layout->addWidget(text_lbl);

    // Either button can hold the keyboard: the focused one shows a gold frame (the filled one in
    // room taken from its padding, so that it keeps its size).
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(15);
    cancel_ = new QPushButton(QStringLiteral("СКАСУВАТИ"));
    cancel_->setCursor(Qt::PointingHandCursor);
    cancel_->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: rgba(245, 200, 66, 0.1); color: #9e854a; border: 1px "
        "solid #9e854a; border-radius: 8px; padding: 8px; font-family: 'Courier New'; "
        "font-weight: bold; }"
        "QPushButton:hover { background-color: rgba(245, 200, 66, 0.2); color: #fdf2cc; }"
        "QPushButton:focus { border-color: #f5c842; }"));
    // Only the confirm button accepts. Cancel, like QDialog's own Escape handling, rejects.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    confirm_ = new QPushButton(QStringLiteral("ВИДАЛИТИ"));
    confirm_->setCursor(Qt::PointingHandCursor);
    confirm_->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #f87171; color: #120e00; border: none; border-radius: "
        "8px; padding: 8px; font-family: 'Courier New'; font-weight: bold; }"
        "QPushButton:hover { background-color: #ff8888; }"
        "QPushButton:focus { border: 2px solid #ffe566; padding: 6px; }"));
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);

    // 380 × 200 unless the wrapped text needs more height: every line of it stays visible,
    // whatever the fonts at hand.
    setFixedSize(kWidth, std::max(kLeastHeight, outer->totalHeightForWidth(kWidth)));
}

// The dialog lives on the stack for this call. exec() blocks in a local event loop until a button
// or Escape ends it.
bool confirm_with_dialog(QWidget* parent, const QString& title, const QString& text) {
    CustomConfirmDialog dialog(title, text, parent);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace vardeen::ui
