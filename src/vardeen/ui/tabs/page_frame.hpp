#pragma once
// The frame the account and settings pages share: a transparent scroll area over the whole tab
// whose content (30 px margins) centres a column of fixed width under the page title.

#include <QString>

class QVBoxLayout;
class QWidget;

namespace vardeen::ui {

struct PageColumn {
    int width = 0;
    int spacing = 0;
    bool transparent = false;  // the column's own background rule
};

// Builds the frame on `tab` and returns the column's layout (margins 0), which holds the title.
QVBoxLayout* build_page_column(QWidget* tab, const QString& title, PageColumn column);

}  // namespace vardeen::ui
