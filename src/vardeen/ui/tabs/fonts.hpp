#pragma once
// The tabs' fonts: a family at a size in points, bold or not.

#include <QFont>
#include <QString>

namespace vardeen::ui {

inline QFont font_of(const char* family, int points, bool bold = false) {
    QFont font(QString::fromLatin1(family), points);
    font.setBold(bold);
    return font;
}

}  // namespace vardeen::ui
