// Light or dark: the desktop's own colours (System), or Qt's Fusion style with a light
// or a dark palette. Every window paints from the palette, so switching repaints all.
#pragma once

#include <QString>

class QPalette;

enum class Theme { System, Light, Dark };

// From the settings ([Appearance] theme = system, light or dark); System when unset or unknown.
[[nodiscard]] Theme storedTheme();
void storeTheme(Theme theme);
[[nodiscard]] QString themeKey(Theme theme);

// Applies `theme` to the running application. The first call remembers the desktop's
// style and palette, which System brings back.
void applyTheme(Theme theme);
[[nodiscard]] Theme currentTheme();

// Dark text on a light ground or the other way round, as the palette has it.
[[nodiscard]] bool isDark(const QPalette& palette);
