#pragma once
// The look and the clearing the news and file-browser lists share.

#include <QLayout>
#include <QLayoutItem>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace vardeen::ui {

// The window's scroll bar: thin and gold, without arrow buttons, ending above the window's
// resize corner.
inline QString scroll_bar_style() {
    return QStringLiteral(
        "QScrollBar:vertical { border: none; background: rgba(14,10,0,0.5); width: 9px; "
        "border-radius: 3px; margin: 4px 3px 24px 0px; }"
        "QScrollBar::handle:vertical { background: rgba(245,200,66,0.3); border-radius: 3px; "
        "min-height: 24px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(245,200,66,0.5); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; "
        "border: none; background: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
}

// The scrolling list: no border, transparent, the window's scroll bar.
inline QString list_scroll_style() {
    return QStringLiteral("QScrollArea { background: transparent; border: none; }") +
           scroll_bar_style();
}

// An empty scrolling area in that look whose widget is resized with it.
inline QScrollArea* make_list_area() {
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setStyleSheet(list_scroll_style());
    return area;
}

// The rows of a list on `content`, packed at the top.
inline QVBoxLayout* make_rows(QWidget* content, int spacing) {
    auto* rows = new QVBoxLayout(content);
    rows->setAlignment(Qt::AlignTop);
    rows->setSpacing(spacing);
    return rows;
}

// A scrolling list in that look whose transparent content packs its rows at the top.
inline QVBoxLayout* make_scrolling_list(QScrollArea*& area, QWidget*& content, int spacing) {
    area = make_list_area();
    content = new QWidget;
    content->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* rows = make_rows(content, spacing);
    area->setWidget(content);
    return rows;
}

// Schedules every widget of the list for deletion, the last first; each leaves the layout when
// the event loop deletes it.
inline void clear_rows(QLayout* layout) {
    for (int i = layout->count() - 1; i >= 0; --i) {
        if (QWidget* widget = layout->itemAt(i)->widget()) {
            widget->deleteLater();
        }
    }
}

}  // namespace vardeen::ui
