#pragma once
// The interface names Windows font families; elsewhere they are mapped onto installed families
// that cover every glyph used (Cyrillic text, pictograms).

namespace vardeen::ui {

// Call once after the application object exists.
void install_font_substitutes();

}  // namespace vardeen::ui
