/*
 * Provides two plain-text labels whose width never pushes their page wider. ElidedLabel paints one
 * line, shortened with "…" to fit its current contents width. It sets the whole text as its
 * tooltip only when the painted text differs from it, and checks this again on resize, font change
 * or style change. WrapLabel lays its own text out through lay_out, so a word wider than a line
 * breaks anywhere. Its height hints share one cached height, keyed by text and width; changeEvent
 * clears that cache when the font or style changes. plain_tooltip escapes text into a wrapping
 * rich-text paragraph.
 */
#include "vardeen/ui/tabs/fitting_labels.hpp"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>

namespace vardeen::ui {
namespace {

// A wrapped line of a label is at most about this many average characters wide.
constexpr int kLineChars = 80;

// Line breaks of plain text as the text layout knows them.
QString with_line_separators(QString text) {
    // CRLF goes first: replacing only '\n' would leave a stray '\r' before each separator.
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// Lays `text` out in lines of `width` px (none: one line per paragraph); its size.
QSize lay_out(QTextLayout& layout, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A negative width leaves the line unbounded, so each paragraph takes one line; sizeHint
        // measures the natural width this way.
        if (width >= 0) {
            line.setLineWidth(width);
        }
        // Including the leading makes the summed line heights match the painted line spacing.
        line.setLeadingIncluded(true);
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    // Rounding up keeps a fractional extent from losing a pixel, e.g. 120.3 px becomes 121, not
    // 120.
    return {static_cast<int>(std::ceil(widest)), static_cast<int>(std::ceil(height))};
}

}  // namespace

QString plain_tooltip(const QString& text) {
    // As rich text the tooltip wraps, and a long word breaks where it must.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

ElidedLabel::ElidedLabel(const QString& text, int least_chars, Qt::TextElideMode mode,
                         QWidget* parent)
    : QLabel(text, parent), least_chars_(least_chars), mode_(mode) {
    setTextFormat(Qt::PlainText);
}

QSize ElidedLabel::minimumSizeHint() const {
    const QSize whole = QLabel::minimumSizeHint();
    // For example, 10 characters at an average of 7 px plus an 8 px ellipsis gives 78 px before
    // margins. Taking the min with the whole text's width keeps a short text from asking for more
    // than it needs.
    const int least = fontMetrics().averageCharWidth() * least_chars_ +
                      fontMetrics().horizontalAdvance(QChar(0x2026));
    const QMargins margins = contentsMargins();
    const int around = margins.left() + margins.right() + 2 * frameWidth() + 2 * margin();
    return {std::min(whole.width(), least + around), whole.height()};
}

QString ElidedLabel::shown_text() const {
    // Clamped at 0 so margins wider than the contents rect never pass a negative width.
    return fontMetrics().elidedText(text(), mode_,
                                    std::max(0, contentsRect().width() - 2 * margin()));
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    // The frame and background of the style rules, then the line.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shown_text(), foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    update_tip();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        update_tip();
    }
}

void ElidedLabel::update_tip() {
    // An empty tooltip when the whole text fits, so unshortened text shows no tip.
    setToolTip(shown_text() == text() ? QString() : plain_tooltip(text()));
}

WrapLabel::WrapLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

QSize WrapLabel::extra() const {
    const QMargins margins = contentsMargins();
    const int around = 2 * frameWidth() + 2 * margin();
    return {margins.left() + margins.right() + around, margins.top() + margins.bottom() + around};
}

int WrapLabel::text_height(int width) const {
    const QString shown = text();
    // The cache holds one text and width pair; a new text or width lays the text out again.
    if (shown != measured_text_ || width != measured_width_) {
        QTextLayout layout(with_line_separators(shown), font(), this);
        // A width below 1 is raised to 1, so a label squeezed to nothing still gets a finite
        // height.
        measured_height_ = lay_out(layout, std::max(width, 1)).height();
        measured_text_ = shown;
        measured_width_ = width;
    }
    return measured_height_;
}

int WrapLabel::heightForWidth(int width) const {
    const QSize around = extra();
    return text_height(width - around.width()) + around.height();
}

QSize WrapLabel::sizeHint() const {
    QTextLayout layout(with_line_separators(text()), font(), this);
    const int natural = lay_out(layout, -1).width();
    // The width asked for is capped at kLineChars average characters: 900 px of text at 7 px per
    // character asks for 560 px.
    const int line = std::min(natural, fontMetrics().averageCharWidth() * kLineChars);
    const QSize around = extra();
    return {line + around.width(), text_height(std::max(line, 1)) + around.height()};
}

QSize WrapLabel::minimumSizeHint() const {
    const QSize around = extra();
    return {fontMetrics().averageCharWidth() + around.width(),
            fontMetrics().height() + around.height()};
}

void WrapLabel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QTextLayout layout(with_line_separators(text()), font(), this);
    const QSize taken = lay_out(layout, std::max(area.width(), 1));
    // Centres the text vertically; when the text is taller than the area, it starts at the area's
    // top.
    const int top = area.top() + std::max(0, (area.height() - taken.height()) / 2);
    QPainter painter(this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&painter, QPointF(area.left(), top));
}

void WrapLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // After a font or style change, the next text_height call for any width other than -1
        // measures again.
        measured_width_ = -1;
    }
}

}  // namespace vardeen::ui
