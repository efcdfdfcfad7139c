#pragma once
// The animated backdrop: slowly falling, drifting, spinning translucent squares ("leaves") and a
// faint square grid. Both layers ignore the mouse and paint no background.

#include <functional>
#include <vector>

#include <QPixmap>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>

class QPainter;
class QTimer;

namespace vardeen::ui {

// A uniform real number between the two bounds. One process-wide source feeds every leaf.
using LeafRandom = std::function<double(double low, double high)>;
// Replaces the source (tests inject a fixed sequence); returns the previous one.
LeafRandom set_leaf_random(LeafRandom source);

struct Leaf {
    Leaf(int w, int h);

    // A fresh start just above the top edge.
    void reset();
    // One tick: fall, drift, spin; a leaf that left the area starts again.
    void update();

    int w = 0;
    int h = 0;
    double x = 0;
    double y = 0;
    double size = 0;
    double speed_y = 0;
    double speed_x = 0;
    double angle = 0;
    double spin = 0;
    double opacity = 0;
    QString color;
};

// The square drawn for a leaf of side `size`, relative to its centre.
QRect leaf_rect(double size);
// Where a leaf of side `size` at (x, y) may paint, whatever its angle.
QRect leaf_bounds(double x, double y, double size);
// The union of `rects`, made in one pass: adding rectangles to a region one at a time
// recomputes the region every time.
QRegion union_of(std::vector<QRect> rects);

class ParticleWidget : public QWidget {
    Q_OBJECT

  public:
    explicit ParticleWidget(QWidget* parent = nullptr, int count = 45);

    std::vector<Leaf>& leaves() { return leaves_; }
    int count() const { return count_; }
    QTimer* timer() const { return timer_; }

  public Q_SLOTS:
    void update_particles();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<Leaf> leaves_;
    std::vector<QRect> moved_;
    int count_;
    QTimer* timer_;
};

// Positions 0, 22, 44, ... below `extent`.
std::vector<int> grid_positions(int extent);

// A layer that never changes for a given size: painted once into a picture, which each repaint
// copies from (the leaves below ask for many small repaints).
class StaticLayer : public QWidget {
    Q_OBJECT

  public:
    // An opaque layer covers everything below it; its picture has no alpha channel.
    explicit StaticLayer(QWidget* parent = nullptr, bool opaque = false);

  protected:
    void paintEvent(QPaintEvent* event) override;
    // A new style sheet or palette paints the picture anew.
    void changeEvent(QEvent* event) override;
    // Paints the whole layer.
    virtual void paint_layer(QPainter& painter) = 0;
    // Appends the parts of `rect` where the layer may show anything (default: all of it), none
    // overlapping another; only these are copied from the picture.
    virtual void shown_parts(const QRect& rect, std::vector<QRect>& parts) const;

  private:
    bool opaque_;
    QPixmap cache_;
};

// An opaque layer that shows its style sheet's background (a gradient, say) and nothing else.
class StyledBackground : public StaticLayer {
    Q_OBJECT

  public:
    explicit StyledBackground(QWidget* parent = nullptr);

  protected:
    void paint_layer(QPainter& painter) override;
};

class GridWidget : public StaticLayer {
    Q_OBJECT

  public:
    explicit GridWidget(QWidget* parent = nullptr);

  protected:
    void paint_layer(QPainter& painter) override;
};

// Two soft radial glows: gold above-left of the top-left corner, blue beyond the right edge.
class GlowCircles : public StaticLayer {
    Q_OBJECT

  public:
    explicit GlowCircles(QWidget* parent = nullptr);

  protected:
    void paint_layer(QPainter& painter) override;
    // The squares around the two glows.
    void shown_parts(const QRect& rect, std::vector<QRect>& parts) const override;
};

}  // namespace vardeen::ui
