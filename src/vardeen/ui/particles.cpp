#include "vardeen/ui/particles.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>
#include <random>

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QRegion>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QTransform>

namespace vardeen::ui {

namespace {

LeafRandom& leaf_random() {
    static LeafRandom source = [] {
        auto engine = std::make_shared<std::mt19937>(std::random_device{}());
        return LeafRandom([engine](double low, double high) {
            return std::uniform_real_distribution<double>(low, high)(*engine);
        });
    }();
    return source;
}

double draw(double low, double high) {
    return leaf_random()(low, high);
}

}  // namespace

LeafRandom set_leaf_random(LeafRandom source) {
    LeafRandom previous = std::move(leaf_random());
    leaf_random() = std::move(source);
    return previous;
}

Leaf::Leaf(int w_, int h_) : w(w_), h(h_) {
    reset();
    y = draw(0, h);
}

void Leaf::reset() {
    x = draw(0, w);
    y = -10;
    size = draw(3, 7);
    speed_y = draw(0.5, 1.8);
    speed_x = draw(-0.5, 0.5);
    angle = draw(0, 360);
    spin = draw(-2, 2);
    opacity = draw(0.3, 0.8);
    color = draw(0, 1) < 0.5 ? "#f5c842" : "#4aadec";
}

void Leaf::update() {
    y += speed_y;
    x += speed_x + std::sin(angle * std::numbers::pi / 180) * 0.5;
    angle += spin;
    if (y > h || x < -10 || x > w + 10) {
        reset();
    }
}

QRect leaf_rect(double size) {
    const int corner = static_cast<int>(-size / 2);
    const int side = static_cast<int>(size);
    return {corner, corner, side, side};
}

QRect leaf_bounds(double x, double y, double size) {
    // A rotated square stays within its circumscribed circle; one pixel more for antialiasing.
    const int reach = static_cast<int>(std::ceil(size * 0.75)) + 2;
    const int cx = static_cast<int>(std::floor(x));
    const int cy = static_cast<int>(std::floor(y));
    return {cx - reach, cy - reach, 2 * reach + 1, 2 * reach + 1};
}

QRegion union_of(std::vector<QRect> rects) {
    std::erase_if(rects, [](const QRect& rect) { return rect.isEmpty(); });
    // The region's own form: bands of equal height from top to bottom, each a row of separate
    // spans from left to right, and no two touching bands with the same spans.
    std::vector<int> edges;
    edges.reserve(rects.size() * 2);
    for (const QRect& rect : rects) {
        edges.push_back(rect.top());
        edges.push_back(rect.top() + rect.height());
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::sort(rects.begin(), rects.end(),
              [](const QRect& a, const QRect& b) { return a.left() < b.left(); });

    std::vector<QRect> out;
    std::size_t band_start = 0;  // first rectangle of the band before
    std::size_t band_size = 0;
    std::vector<std::pair<int, int>> spans;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const int top = edges[i];
        const int bottom = edges[i + 1];
        spans.clear();
        for (const QRect& rect : rects) {
            if (rect.top() > top || rect.top() + rect.height() < bottom) {
                continue;
            }
            const int left = rect.left();
            const int right = rect.left() + rect.width();
            if (!spans.empty() && left <= spans.back().second) {
                spans.back().second = std::max(spans.back().second, right);
            } else {
                spans.emplace_back(left, right);
            }
        }
        const bool continues =
            band_size == spans.size() && band_size > 0 &&
            out[band_start].top() + out[band_start].height() == top &&
            std::equal(spans.begin(), spans.end(), out.begin() + static_cast<long>(band_start),
                       [](const std::pair<int, int>& span, const QRect& rect) {
                           return span.first == rect.left() &&
                                  span.second == rect.left() + rect.width();
                       });
        if (continues) {
            for (std::size_t k = band_start; k < out.size(); ++k) {
                out[k].setBottom(bottom - 1);
            }
            continue;
        }
        band_start = out.size();
        band_size = spans.size();
        for (const auto& [left, right] : spans) {
            out.emplace_back(left, top, right - left, bottom - top);
        }
    }
    QRegion region;
    region.setRects(out.data(), static_cast<int>(out.size()));
    return region;
}

ParticleWidget::ParticleWidget(QWidget* parent, int count)
    : QWidget(parent), count_(count), timer_(new QTimer(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(timer_, &QTimer::timeout, this, &ParticleWidget::update_particles);
    timer_->start(16);
}

void ParticleWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    if (leaves_.empty()) {
        leaves_.reserve(static_cast<std::size_t>(count_ > 0 ? count_ : 0));
        for (int i = 0; i < count_; ++i) {
            leaves_.emplace_back(w, h);
        }
    } else {
        for (Leaf& leaf : leaves_) {
            leaf.w = w;
            leaf.h = h;
        }
    }
}

void ParticleWidget::update_particles() {
    // Only where leaves were and are now is repainted: the layers above and below are static.
    // One rectangle per leaf (a tick moves it by under two pixels) keeps the region small.
    moved_.clear();
    for (Leaf& leaf : leaves_) {
        const QRect before = leaf_bounds(leaf.x, leaf.y, leaf.size);
        leaf.update();
        moved_.push_back(before.united(leaf_bounds(leaf.x, leaf.y, leaf.size)));
    }
    if (!moved_.empty()) {
        update(union_of(moved_));
    }
}

void ParticleWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Only two colour texts ever occur; each is read once, not on every frame.
    static const QColor gold(QStringLiteral("#f5c842"));
    static const QColor blue(QStringLiteral("#4aadec"));
    const QRect area = event->rect();
    for (const Leaf& leaf : leaves_) {
        if (!area.intersects(leaf_bounds(leaf.x, leaf.y, leaf.size))) {
            continue;
        }
        QColor colour = leaf.color == QLatin1String("#f5c842")   ? gold
                        : leaf.color == QLatin1String("#4aadec") ? blue
                                                                 : QColor(leaf.color);
        colour.setAlphaF(static_cast<float>(leaf.opacity));
        painter.setBrush(colour);
        // Moved to the leaf's centre and turned by its angle, in one step.
        painter.setTransform(QTransform::fromTranslate(leaf.x, leaf.y).rotate(leaf.angle));
        painter.drawRect(leaf_rect(leaf.size));
    }
}

std::vector<int> grid_positions(int extent) {
    std::vector<int> positions;
    for (int p = 0; p < extent; p += 22) {
        positions.push_back(p);
    }
    return positions;
}

StaticLayer::StaticLayer(QWidget* parent, bool opaque) : QWidget(parent), opaque_(opaque) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StaticLayer::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
        cache_ = QPixmap();
        update();
    }
}

void StaticLayer::shown_parts(const QRect& rect, std::vector<QRect>& parts) const {
    parts.push_back(rect);
}

void StaticLayer::paintEvent(QPaintEvent* event) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    if (cache_.size() != pixels || cache_.devicePixelRatio() != ratio) {
        cache_ = QPixmap(pixels);
        cache_.setDevicePixelRatio(ratio);
        // Filled with an opaque colour the picture keeps no alpha channel and copies plainly.
        cache_.fill(opaque_ ? Qt::black : Qt::transparent);
        QPainter painter(&cache_);
        paint_layer(painter);
    }
    // One copy per rectangle: a copy of the bounding rectangle through the clip would touch
    // every pixel between the leaves.
    QPainter painter(this);
    std::vector<QRect> parts;
    for (const QRect& rect : event->region()) {
        parts.clear();
        shown_parts(rect, parts);
        for (const QRect& part : parts) {
            painter.drawPixmap(
                part, cache_, QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio));
        }
    }
}

StyledBackground::StyledBackground(QWidget* parent) : StaticLayer(parent, true) {
    // The layer is the bottom of the stack and covers it: nothing below needs painting, and the
    // style sheet's background comes from the picture instead of being drawn on every repaint.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StyledBackground::paint_layer(QPainter& painter) {
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

GridWidget::GridWidget(QWidget* parent) : StaticLayer(parent) {}

void GridWidget::paint_layer(QPainter& painter) {
    QColor colour("#f5c842");
    colour.setAlphaF(0.018f);
    // The grid repeats every step: one cell (a line along its top and one down its left) is
    // drawn, the layer is tiled with it. Far faster than stroking every full-length line.
    constexpr int kStep = 22;
    QImage cell(kStep, kStep, QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    {
        QPainter lines(&cell);
        lines.setPen(QPen(colour, 0.5));
        lines.drawLine(0, 0, 0, kStep);
        lines.drawLine(0, 0, kStep, 0);
    }
    painter.fillRect(QRect(0, 0, width(), height()), QBrush(cell));
}

namespace {

struct Glow {
    QPointF centre;
    double radius;
    QColor colour;

    QRect reach() const {
        return QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius)
            .toAlignedRect();
    }
};

// In painting order: the first glow lies over the second, so the second comes first.
std::array<Glow, 2> glows(double w, double h) {
    return {Glow{QPointF(1.1 * w, 0.8 * h), 350,
                 QColor::fromRgbF(74 / 255.f, 173 / 255.f, 236 / 255.f, 0.05f)},
            Glow{QPointF(-0.2 * w, -0.1 * h), 400,
                 QColor::fromRgbF(245 / 255.f, 200 / 255.f, 66 / 255.f, 0.06f)}};
}

}  // namespace

GlowCircles::GlowCircles(QWidget* parent) : StaticLayer(parent) {}

void GlowCircles::paint_layer(QPainter& painter) {
    for (const Glow& glow : glows(width(), height())) {
        QRadialGradient gradient(glow.centre, glow.radius);
        gradient.setColorAt(0, glow.colour);
        QColor clear = glow.colour;
        clear.setAlphaF(0);
        gradient.setColorAt(1, clear);
        const QRectF reach(glow.centre.x() - glow.radius, glow.centre.y() - glow.radius,
                           2 * glow.radius, 2 * glow.radius);
        painter.fillRect(reach.intersected(QRectF(rect())), gradient);
    }
}

void GlowCircles::shown_parts(const QRect& rect, std::vector<QRect>& parts) const {
    const auto [second, first] = glows(width(), height());
    const QRect near_second = second.reach().intersected(rect);
    const QRect near_first = first.reach().intersected(rect);
    if (near_second.intersects(near_first)) {
        // Only in a small window; a region copies the overlap once.
        for (const QRect& part : QRegion(near_second).united(near_first)) {
            parts.push_back(part);
        }
        return;
    }
    for (const QRect& part : {near_second, near_first}) {
        if (!part.isEmpty()) {
            parts.push_back(part);
        }
    }
}

}  // namespace vardeen::ui
