/*
 * Registers fallback families for three Windows font names, which Qt tries in the listed order
 * when the named family is missing.
 */
#include "vardeen/ui/fonts.hpp"

#include <QFont>
#include <QStringList>

namespace vardeen::ui {

void install_font_substitutes() {
    const QString emoji = "Noto Color Emoji";
    QFont::insertSubstitutions("Segoe UI", {"Noto Sans", "DejaVu Sans", emoji});
    QFont::insertSubstitutions("Segoe UI Emoji", {emoji, "Noto Sans", "DejaVu Sans"});
    QFont::insertSubstitutions("Courier New", {"Liberation Mono", "DejaVu Sans Mono", emoji});
}

}  // namespace vardeen::ui
