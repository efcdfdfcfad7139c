#pragma once
// The look, the scrolling and the clearing the lists of the pages share.

#include <QApplication>
#include <QLayout>
#include <QLayoutItem>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "vardeen/ui/scroll_bar_look.hpp"

namespace vardeen::ui {

// The window's tooltip: the status badge's, and the whole of a text shown shortened.
// A tooltip takes the rules of the widget it belongs to: this rule goes last into the style
// sheet nearest to that widget, `context` ("QFrame#card ") making it as specific as the rules
// before it that would otherwise reach the tooltip as well.
inline QString tooltip_style(const QString& context = {}) {
    return context + QStringLiteral(
                         "QToolTip { color: #fdf2cc; background-color: #120e00; border: 1px "
                         "solid #ffe566; border-radius: 0px; padding: 4px 8px; }");
}

// A scrolling area that stays where it is when a widget inside that holds the keyboard focus
// hides or is disabled, as a row's button does when it is pressed. The toolkit would hand the
// focus on to the next widget of the chain, another row's button, and scroll to show it: the
// list would move under the pointer, and the next click or Space would act on that row. The
// focus is dropped instead. Tab still walks the rows and scrolls to each.
class SteadyScrollArea : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;

  protected:
    bool focusNextPrevChild(bool next) override {
        QWidget* focused = QApplication::focusWidget();
        if (focused != nullptr && isAncestorOf(focused) &&
            (!focused->isVisible() || !focused->isEnabled())) {
            focused->clearFocus();
            return true;
        }
        return QScrollArea::focusNextPrevChild(next);
    }
};

// The scrolling list: no border, transparent, the window's scroll bar.
inline QString list_scroll_style() {
    return QStringLiteral("QScrollArea { background: transparent; border: none; }") +
           scroll_bar_style();
}

// An empty scrolling area in that look whose widget is resized with it. Its rows fit its width
// (long texts are shortened or wrapped), so there is nothing to scroll sideways, and no
// sideways bar.
inline QScrollArea* make_list_area() {
    auto* area = new SteadyScrollArea;
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
