#include "vardeen/ui/paint_cache.hpp"

#include <algorithm>
#include <optional>

#include <QAbstractButton>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>

namespace vardeen::ui {

namespace {

// Everything of a label's or a button's state that its own painting reads. Style sheet, palette
// and font changes also reach the widget as events and drop the picture.
struct Look {
    QSize size;
    qreal ratio = 0;
    const QStyle* style = nullptr;
    qint64 palette = 0;
    QFont font;
    QString sheet;
    QString text;
    qint64 picture = 0;
    QSize picture_size;
    int alignment = 0;
    unsigned states = 0;

    bool operator==(const Look&) const = default;
};

enum State : unsigned {
    Enabled = 1u << 0,
    UnderMouse = 1u << 1,
    Focus = 1u << 2,
    ActiveWindow = 1u << 3,
    KeyboardFocusChange = 1u << 4,
    Down = 1u << 5,
    Checked = 1u << 6,
    Default = 1u << 7,
    Flat = 1u << 8,
    WordWrap = 1u << 9,
    RichText = 1u << 10,
};

Look look_of(const QWidget& widget) {
    Look look;
    look.size = widget.size();
    look.ratio = widget.devicePixelRatioF();
    look.style = widget.style();
    look.palette = widget.palette().cacheKey();
    // Compared field by field: the font's text form would be built anew on every frame.
    look.font = widget.font();
    look.sheet = widget.styleSheet();
    const auto flag = [&look](bool on, State state) {
        if (on) {
            look.states |= state;
        }
    };
    flag(widget.isEnabled(), Enabled);
    flag(widget.underMouse(), UnderMouse);
    flag(widget.hasFocus(), Focus);
    flag(widget.isActiveWindow(), ActiveWindow);
    flag(widget.window()->testAttribute(Qt::WA_KeyboardFocusChange), KeyboardFocusChange);
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        look.text = label->text();
        look.picture = label->pixmap().cacheKey();
        look.alignment = static_cast<int>(label->alignment()) ^ (label->margin() << 16) ^
                         (label->indent() << 24);
        flag(label->wordWrap(), WordWrap);
        flag(label->textFormat() == Qt::RichText, RichText);
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        look.text = button->text();
        look.picture = button->icon().cacheKey();
        look.picture_size = button->iconSize();
        flag(button->isDown(), Down);
        flag(button->isChecked(), Checked);
        if (const auto* push = qobject_cast<const QPushButton*>(button)) {
            flag(push->isDefault(), Default);
            flag(push->isFlat(), Flat);
        }
    }
    return look;
}

// Whether the painting depends on more than look_of sees: a running animation, selectable or
// editable text, or a menu indicator.
bool cacheable(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        return label->movie() == nullptr &&
               (label->textInteractionFlags() &
                (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable |
                 Qt::LinksAccessibleByKeyboard)) == 0;
    }
    if (const auto* push = qobject_cast<const QPushButton*>(&widget)) {
        return push->menu() == nullptr;
    }
    return qobject_cast<const QAbstractButton*>(&widget) != nullptr;
}

class PaintCache final : public QObject {
  public:
    explicit PaintCache(QWidget* widget) : QObject(widget), widget_(widget) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != widget_) {
            return false;
        }
        switch (event->type()) {
            case QEvent::Paint:
                return !painting_ && cacheable(*widget_) &&
                       paint_from_cache(*static_cast<QPaintEvent*>(event));
            case QEvent::StyleChange:
            case QEvent::PaletteChange:
            case QEvent::FontChange:
            case QEvent::Polish:
                look_.reset();
                return false;
            default:
                return false;
        }
    }

  private:
    // Copies from the picture when it shows the present look. Otherwise the widget paints
    // itself as usual (a widget cannot be rendered while it paints) and the picture is made
    // afterwards, outside the paint.
    bool paint_from_cache(const QPaintEvent& event) {
        const Look look = look_of(*widget_);
        if (!look_ || !(*look_ == look)) {
            if (!refresh_pending_) {
                refresh_pending_ = true;
                QMetaObject::invokeMethod(this, &PaintCache::refresh, Qt::QueuedConnection);
            }
            return false;
        }
        QPainter painter(widget_);
        const QRect area = event.rect();
        painter.drawPixmap(
            area, picture_,
            QRectF(QPointF(area.topLeft()) * look.ratio, QSizeF(area.size()) * look.ratio));
        return true;
    }

    void refresh() {
        refresh_pending_ = false;
        const Look look = look_of(*widget_);
        if (look.size.isEmpty()) {
            return;
        }
        picture_ = QPixmap(look.size * look.ratio);
        picture_.setDevicePixelRatio(look.ratio);
        picture_.fill(Qt::transparent);
        // A styled background is painted by the toolkit before the paint event, on screen as
        // well; the picture must not hold it a second time.
        const bool opaque_before = widget_->testAttribute(Qt::WA_OpaquePaintEvent);
        widget_->setAttribute(Qt::WA_OpaquePaintEvent, true);
        painting_ = true;
        widget_->render(&picture_, QPoint(), QRegion(), QWidget::RenderFlags());
        painting_ = false;
        widget_->setAttribute(Qt::WA_OpaquePaintEvent, opaque_before);
        look_ = look;
    }

    QWidget* widget_;
    QPixmap picture_;
    std::optional<Look> look_;
    bool painting_ = false;
    bool refresh_pending_ = false;
};

// Whether the widget's style sheet background leaves every pixel of a small sample untouched.
// The sample is small: backgrounds are drawn relative to the widget's rectangle, so a border
// or a gradient shows in any size.
bool background_is_empty(QWidget& widget) {
    if (widget.autoFillBackground()) {
        const QBrush& fill = widget.palette().brush(widget.backgroundRole());
        if (fill.style() != Qt::NoBrush &&
            (fill.style() != Qt::SolidPattern || fill.color().alpha() != 0)) {
            return false;
        }
    }
    const QSize sample = widget.size().boundedTo(QSize(32, 32));
    if (sample.isEmpty()) {
        return false;
    }
    QImage image(sample, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        QStyleOption option;
        option.initFrom(&widget);
        option.rect = QRect(QPoint(), sample);
        widget.style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, &widget);
    }
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        if (std::any_of(line, line + image.width(),
                        [](QRgb pixel) { return qAlpha(pixel) != 0; })) {
            return false;
        }
    }
    return true;
}

class EmptyBackground final : public QObject {
  public:
    explicit EmptyBackground(QWidget* widget) : QObject(widget), widget_(widget) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != widget_) {
            return false;
        }
        switch (event->type()) {
            case QEvent::Paint:
                // The background of this repaint is already drawn; the next ones skip it.
                if (!judged_) {
                    judged_ = true;
                    widget_->setAttribute(Qt::WA_NoSystemBackground,
                                          widget_->testAttribute(Qt::WA_StyledBackground) &&
                                              !widget_->testAttribute(Qt::WA_Hover) &&
                                              background_is_empty(*widget_));
                }
                return false;
            case QEvent::StyleChange:
            case QEvent::PaletteChange:
            case QEvent::Polish:
            case QEvent::EnabledChange:
            case QEvent::DynamicPropertyChange:
            case QEvent::Resize:
                judged_ = false;
                widget_->setAttribute(Qt::WA_NoSystemBackground, false);
                return false;
            default:
                return false;
        }
    }

  private:
    QWidget* widget_;
    bool judged_ = false;
};

}  // namespace

void skip_empty_backgrounds(QWidget* root) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.append(root);
    for (QWidget* widget : widgets) {
        // Windows fill their own ground; a widget that paints its whole area needs no help.
        if (!widget->isWindow() && !widget->testAttribute(Qt::WA_OpaquePaintEvent) &&
            !widget->testAttribute(Qt::WA_NoSystemBackground)) {
            widget->installEventFilter(new EmptyBackground(widget));
        }
    }
}

void cache_painting(QWidget* widget) {
    if (qobject_cast<QLabel*>(widget) == nullptr &&
        qobject_cast<QAbstractButton*>(widget) == nullptr) {
        return;
    }
    widget->installEventFilter(new PaintCache(widget));
}

}  // namespace vardeen::ui
