/*
 * Builds the frame shared by the account and settings pages on a tab. A margin-free root layout
 * holds a SteadyScrollArea. Its resizable content has 30 px margins and centres one fixed-width
 * column between two equal stretches. The column's layout is returned with the page title already
 * in it, so callers add their cards below the title.
 */
#include "vardeen/ui/tabs/page_frame.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include "vardeen/ui/tabs/fonts.hpp"
#include "vardeen/ui/tabs/list_look.hpp"

namespace vardeen::ui {

QVBoxLayout* build_page_column(QWidget* tab, const QString& title, PageColumn column) {
    auto* root = new QVBoxLayout(tab);
    root->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new SteadyScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The universal selector makes the area and every widget inside it transparent and borderless;
    // widgets with their own style sheet, like the pages' cards, override it.
    scroll->setStyleSheet(QStringLiteral("* { background: transparent; border: none; }") +
                          scroll_bar_style());

    auto* scroll_content = new QWidget;
    scroll_content->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* scroll_layout = new QVBoxLayout(scroll_content);
    scroll_layout->setContentsMargins(30, 30, 30, 30);
    scroll_layout->setSpacing(24);
    auto* center_wrapper = new QHBoxLayout;
    center_wrapper->addStretch(1);
    auto* content = new QWidget;
    // The column keeps column.width as the window grows; the stretches on either side share the
    // spare width equally.
    content->setFixedWidth(column.width);
    if (column.transparent) {
        // Only adds a rule when asked; otherwise the column keeps what the scroll area's rule
        // gives it.
        content->setStyleSheet(QStringLiteral("background: transparent;"));
    }
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(column.spacing);
    center_wrapper->addWidget(content);
    center_wrapper->addStretch(1);
    scroll_layout->addLayout(center_wrapper);
    scroll->setWidget(scroll_content);
    root->addWidget(scroll);

    auto* title_lbl = new QLabel(title);
    title_lbl->setFont(font_of("Courier New", 14, true));
    title_lbl->setStyleSheet(QStringLiteral("color: #ffe566; margin-bottom: 10px;"));
    title_lbl->setAlignment(Qt::AlignCenter);
    inner->addWidget(title_lbl);
    return inner;
}

}  // namespace vardeen::ui
