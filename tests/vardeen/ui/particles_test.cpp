#include <deque>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTimer>

#include "vardeen/ui/particles.hpp"

namespace {

using vardeen::ui::Leaf;
using vardeen::ui::LeafRandom;
using vardeen::ui::ParticleWidget;

// Draws each range's midpoint unless a value is queued; records the ranges asked for.
struct FixedRandom {
    FixedRandom() {
        previous = vardeen::ui::set_leaf_random([this](double low, double high) {
            ranges.emplace_back(low, high);
            if (!queued.empty()) {
                const double v = queued.front();
                queued.pop_front();
                return v;
            }
            return (low + high) / 2;
        });
    }
    ~FixedRandom() { vardeen::ui::set_leaf_random(std::move(previous)); }
    std::deque<double> queued;
    std::vector<std::pair<double, double>> ranges;
    LeafRandom previous;
};

TEST(Leaf, ConstructionDrawsInOrderAndStartsAnywhereInTheHeight) {
    FixedRandom random;
    random.queued = {10, 5, 1.0, 0.2, 90, 1, 0.5, 0.9, 300};
    const Leaf leaf(1000, 600);
    const std::vector<std::pair<double, double>> expected = {{0, 1000},   {3, 7},   {0.5, 1.8},
                                                             {-0.5, 0.5}, {0, 360}, {-2, 2},
                                                             {0.3, 0.8},  {0, 1},   {0, 600}};
    EXPECT_EQ(random.ranges, expected);
    EXPECT_EQ(leaf.x, 10);
    EXPECT_EQ(leaf.y, 300);
    EXPECT_EQ(leaf.size, 5);
    EXPECT_EQ(leaf.angle, 90);
    EXPECT_EQ(leaf.color, "#4aadec");
}

// A leaf placed by hand that moves only downwards (or only sideways).
Leaf placed(double x, double y, double speed_x, double speed_y) {
    Leaf leaf(1000, 600);
    leaf.x = x;
    leaf.y = y;
    leaf.speed_x = speed_x;
    leaf.speed_y = speed_y;
    leaf.angle = 0;
    leaf.spin = 0;
    return leaf;
}

TEST(Leaf, ResetsOnlyStrictlyBeyondTheEdges) {
    FixedRandom random;
    const struct {
        double x, y, speed_x, speed_y;
        bool reset;
    } cases[] = {
        {500, 599.5, 0, 0.5, false},    // exactly 600
        {500, 600, 0, 0.5, true},       // 600.5
        {-9.5, 300, -0.5, 0.5, false},  // exactly -10
        {-9.5, 300, -0.51, 0.5, true},  // -10.01
        {1009.5, 300, 0.5, 0.5, false}, {1009.5, 300, 0.51, 0.5, true},
    };
    for (const auto& c : cases) {
        Leaf leaf = placed(c.x, c.y, c.speed_x, c.speed_y);
        leaf.update();
        EXPECT_EQ(leaf.y == -10, c.reset) << c.x << "," << c.y;
        if (c.reset) {
            EXPECT_EQ(leaf.x, 500);  // the midpoint of 0..1000
        }
    }
}

TEST(Leaf, DrawnRectangleIsCutTowardZero) {
    EXPECT_EQ(vardeen::ui::leaf_rect(5.9), QRect(-2, -2, 5, 5));
    EXPECT_EQ(vardeen::ui::leaf_rect(3.0), QRect(-1, -1, 3, 3));
    EXPECT_EQ(vardeen::ui::leaf_rect(7.0), QRect(-3, -3, 7, 7));
    // Whatever the angle, the drawn square stays inside the repainted bounds.
    for (const double size : {3.0, 5.9, 7.0}) {
        const QRect bounds = vardeen::ui::leaf_bounds(100.7, 50.2, size);
        const double reach = size / 2 * 1.4143 + 1;
        EXPECT_TRUE(
            bounds.contains(QRect(static_cast<int>(100.7 - reach), static_cast<int>(50.2 - reach),
                                  static_cast<int>(2 * reach), static_cast<int>(2 * reach))));
    }
}

// The one-pass union must give exactly the region that adding the rectangles one by one gives,
// in the region's own form (regions compare rectangle by rectangle).
TEST(Leaf, RepaintedRegionIsTheUnionOfTheMovedBounds) {
    const std::vector<std::vector<QRect>> cases = {
        {},
        {QRect(5, 5, 0, 4)},
        {QRect(0, 0, 10, 10), QRect(10, 0, 10, 10)},  // touching side by side: one span
        {QRect(0, 0, 10, 10), QRect(0, 10, 10, 10)},  // touching above and below: one band
        {QRect(0, 0, 30, 30), QRect(10, 10, 5, 5)},   // one inside the other
        {QRect(0, 0, 10, 10), QRect(5, 5, 10, 10), QRect(40, 2, 3, 20)},
        {QRect(3, 3, 8, 8), QRect(3, 3, 8, 8)},
    };
    for (const auto& rects : cases) {
        QRegion expected;
        for (const QRect& rect : rects) {
            expected += rect;
        }
        EXPECT_EQ(vardeen::ui::union_of(rects), expected);
    }
    std::mt19937 engine(7);
    std::uniform_int_distribution<int> coordinate(-20, 400);
    std::uniform_int_distribution<int> side(0, 25);
    for (int round = 0; round < 200; ++round) {
        std::vector<QRect> rects;
        QRegion expected;
        for (int i = 0; i < 45; ++i) {
            rects.emplace_back(coordinate(engine), coordinate(engine), side(engine), side(engine));
            expected += rects.back();
        }
        ASSERT_EQ(vardeen::ui::union_of(rects), expected) << "round " << round;
    }
}

TEST(ParticleWidget, FirstResizeCreatesTheLeavesLaterOnesOnlyPassTheSize) {
    FixedRandom random;
    ParticleWidget widget;
    EXPECT_TRUE(widget.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(widget.timer()->interval(), 16);
    EXPECT_TRUE(widget.leaves().empty());
    widget.resize(1000, 600);
    widget.show();
    ASSERT_EQ(widget.leaves().size(), 45u);
    for (const Leaf& leaf : widget.leaves()) {
        EXPECT_EQ(leaf.w, 1000);
        EXPECT_GE(leaf.y, 0);
        EXPECT_LE(leaf.y, 600);
    }
    const double x0 = widget.leaves()[0].x;
    widget.resize(1200, 700);
    ASSERT_EQ(widget.leaves().size(), 45u);
    EXPECT_EQ(widget.leaves()[0].x, x0);
    EXPECT_EQ(widget.leaves()[44].w, 1200);
    EXPECT_EQ(widget.leaves()[44].h, 700);

    // After shrinking, a leaf below the new bottom starts again on the next tick.
    widget.leaves()[0].y = 650;
    widget.resize(1200, 500);
    widget.update_particles();
    EXPECT_EQ(widget.leaves()[0].y, -10);
}

TEST(ParticleWidget, NoLeavesWithCountZero) {
    ParticleWidget widget(nullptr, 0);
    widget.resize(300, 200);
    widget.show();
    widget.update_particles();
    EXPECT_TRUE(widget.leaves().empty());
}

// A clear picture of `size` with what `paint` draws on it.
template <typename Paint>
QImage picture(QSize size, Paint paint) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paint(painter);
    }
    return image;
}

// Exposes the whole-layer painting, which each repaint copies parts of.
struct OpenGlow : vardeen::ui::GlowCircles {
    using GlowCircles::paint_layer;
};

TEST(StaticLayers, RepaintsShowWhatAFullPaintingShows) {
    // The background picture against the style sheet painted as usual.
    const QString sheet =
        "QWidget { background-color: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #100d01, "
        "stop:0.5 #0a0800, stop:1 #060810); }";
    QWidget plain;
    plain.setStyleSheet(sheet);
    vardeen::ui::StyledBackground background;
    background.setStyleSheet(sheet);
    for (QWidget* widget : {&plain, static_cast<QWidget*>(&background)}) {
        widget->resize(400, 240);
    }
    EXPECT_EQ(background.grab().toImage().convertToFormat(QImage::Format_RGB32),
              plain.grab().toImage().convertToFormat(QImage::Format_RGB32));

    // The glows, copied only where they reach, against one painting of the whole area; in a
    // wide window and in one so small that they overlap.
    for (const QSize size : {QSize(1100, 660), QSize(300, 200)}) {
        OpenGlow glow;
        glow.resize(size);
        const QImage expected =
            picture(size, [&](QPainter& painter) { glow.paint_layer(painter); });
        QImage shown(size, QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::transparent);
        glow.render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
        EXPECT_EQ(shown, expected) << size.width();
    }
}

// Exposes the whole-layer painting.
struct OpenGrid : vardeen::ui::GridWidget {
    using GridWidget::paint_layer;
};

// The grid is thin lines of pen width 0.5 without antialiasing, from one edge to the other.
TEST(GridWidget, PaintsTheThinLinesExactly) {
    for (const QSize size : {QSize(100, 50), QSize(1100, 660), QSize(45, 23)}) {
        const QImage expected = picture(size, [&](QPainter& painter) {
            QColor colour("#f5c842");
            colour.setAlphaF(0.018f);
            painter.setPen(QPen(colour, 0.5));
            for (const int x : vardeen::ui::grid_positions(size.width())) {
                painter.drawLine(x, 0, x, size.height());
            }
            for (const int y : vardeen::ui::grid_positions(size.height())) {
                painter.drawLine(0, y, size.width(), y);
            }
        });
        OpenGrid grid;
        grid.resize(size);
        EXPECT_EQ(picture(size, [&](QPainter& painter) { grid.paint_layer(painter); }), expected)
            << size.width() << "x" << size.height();
    }
}

TEST(GridWidget, LinesEvery22Pixels) {
    EXPECT_EQ(vardeen::ui::grid_positions(100), (std::vector<int>{0, 22, 44, 66, 88}));
    EXPECT_EQ(vardeen::ui::grid_positions(50), (std::vector<int>{0, 22, 44}));
    EXPECT_EQ(vardeen::ui::grid_positions(44), (std::vector<int>{0, 22}));
}

}  // namespace
