#pragma once
// The look every scroll bar of the launcher shares.

#include <QString>

namespace vardeen::ui {

// The room a scroll bar along the window's edge leaves free for the window's resize corner.
inline constexpr int kResizeCornerRoom = 24;

// The window's scroll bars: thin and gold, without arrow buttons, ending `end_room` px before
// the end of their track (before the window's resize corner, unless told otherwise). A sideways
// one, where one can appear, looks like the vertical one.
inline QString scroll_bar_style(int end_room = kResizeCornerRoom) {
    return QStringLiteral(
               "QScrollBar:vertical { border: none; background: rgba(14,10,0,0.5); width: 9px; "
               "border-radius: 3px; margin: 4px 3px %1px 0px; }"
               "QScrollBar::handle:vertical { background: rgba(245,200,66,0.3); "
               "border-radius: 3px; min-height: 24px; }"
               "QScrollBar::handle:vertical:hover { background: rgba(245,200,66,0.5); }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; "
               "border: none; background: none; }"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"
               "QScrollBar:horizontal { border: none; background: rgba(14,10,0,0.5); "
               "height: 9px; border-radius: 3px; margin: 0px %1px 3px 4px; }"
               "QScrollBar::handle:horizontal { background: rgba(245,200,66,0.3); "
               "border-radius: 3px; min-width: 24px; }"
               "QScrollBar::handle:horizontal:hover { background: rgba(245,200,66,0.5); }"
               "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; "
               "border: none; background: none; }"
               "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { "
               "background: none; }")
        .arg(end_room);
}

}  // namespace vardeen::ui
