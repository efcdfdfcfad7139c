#pragma once
// Labels for texts that come from the network and must never widen their page: one line that is
// shortened with "…" where it does not fit, and lines that break inside a word when one word alone
// is wider than the label. Both show their text as its characters (never as markup), and both
// paint the frame and background their style rules give, like any label.

#include <QLabel>
#include <QString>

class QEvent;
class QPaintEvent;
class QResizeEvent;

namespace vardeen::ui {

// One line. It asks for its whole text's width but makes do with `least_chars` average
// characters; where the text does not fit, it is shortened at `mode`'s end with "…", and the
// whole text becomes the tooltip.
class ElidedLabel : public QLabel {
  public:
    ElidedLabel(const QString& text, int least_chars, Qt::TextElideMode mode,
                QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // The text as it is painted now.
    QString shown_text() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void update_tip();

    const int least_chars_;
    const Qt::TextElideMode mode_;
};

// Lines as wide as the label: broken between words, and inside a word only where that word alone
// is wider than a line. Its height follows its width; it never asks for more width than one
// average character.
class WrapLabel : public QLabel {
  public:
    explicit WrapLabel(const QString& text, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // What the frame, the style's box and the label's margin take around the text.
    QSize extra() const;
    // The height of the text laid out in lines of `width` px.
    int text_height(int width) const;

    mutable QString measured_text_;
    mutable int measured_width_ = -1;
    mutable int measured_height_ = 0;
};

// The tooltip that shows `text` as its characters, wrapped in lines of a readable length (a word
// longer than a line breaks inside).
QString plain_tooltip(const QString& text);

}  // namespace vardeen::ui
