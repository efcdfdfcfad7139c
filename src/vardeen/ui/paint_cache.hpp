#pragma once
// Keeps what a label or push button paints itself in a picture and copies from it while nothing
// that decides its look has changed. The backdrop below the interface moves every frame, and
// every widget above a moved spot paints again; for texts with colour pictograms each paint
// would shape the text anew, which costs far more than the copy.

class QWidget;

namespace vardeen::ui {

// Caches the painting of `widget` (a QLabel or QAbstractButton; other widgets are left alone)
// for as long as it lives. The look is unchanged: the picture holds only the widget's own
// painting, on a transparent ground, and is drawn over whatever lies below it.
void cache_painting(QWidget* widget);

// For `root` and every widget below it now: a style sheet background that paints nothing (a
// "background: transparent" rule, inherited by whole pages) is no longer painted on every
// repaint. Any change of style, palette, state or property paints it again until it has been
// found empty once more.
void skip_empty_backgrounds(QWidget* root);

}  // namespace vardeen::ui
