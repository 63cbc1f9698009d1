/*
 * Switches the application between the desktop's own look and a light or dark Fusion look, and
 * stores the choice as a short word in the settings. The first applyTheme call records the
 * desktop's style and palette, so that System can be restored later. g_current holds the theme in
 * force, and isDark judges a palette by its colours, not by that theme.
 */
#include "app/window/theme.h"

#include "settings/settingsstore.h"

#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

namespace {

const char KEY[] = "Appearance/theme";

struct Desktop {
    QString style;
    QPalette palette;
};

// The static is filled on the first call, so that call must come before style or palette is
// replaced; otherwise the changed look would be remembered as the desktop's.
Desktop& desktop()
{
    static Desktop saved{QApplication::style()->name(), QApplication::palette()};
    return saved;
}

Theme g_current = Theme::System;

QPalette darkPalette()
{
    const QColor window(53, 53, 53);
    const QColor base(35, 35, 35);
    const QColor text(230, 230, 230);
    const QColor disabled(127, 127, 127);
    const QColor highlight(42, 130, 218);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(160, 160, 160));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 90, 90));
    p.setColor(QPalette::Light, QColor(80, 80, 80));
    p.setColor(QPalette::Midlight, QColor(66, 66, 66));
    p.setColor(QPalette::Mid, QColor(110, 110, 110));
    p.setColor(QPalette::Dark, QColor(30, 30, 30));
    p.setColor(QPalette::Shadow, QColor(15, 15, 15));
    p.setColor(QPalette::Link, QColor(100, 170, 240));
    p.setColor(QPalette::LinkVisited, QColor(170, 130, 230));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    // Follows the calls above because setColor without a group sets the disabled colours too and
    // would overwrite these.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
    return p;
}

}  // namespace

QString themeKey(Theme theme)
{
    switch (theme) {
    case Theme::Light:
        return QStringLiteral("light");
    case Theme::Dark:
        return QStringLiteral("dark");
    // System shares the return after the switch, which also catches a value outside the
    // enumeration.
    case Theme::System:
        break;
    }
    return QStringLiteral("system");
}

Theme storedTheme()
{
    // Case and surrounding blanks are forgiven: " Dark " is read as dark. A missing or unknown
    // word ends up as System.
    const QString value = openSettingsStore()->value(KEY).toString().trimmed().toLower();
    if (value == themeKey(Theme::Light))
        return Theme::Light;
    if (value == themeKey(Theme::Dark))
        return Theme::Dark;
    return Theme::System;
}

void storeTheme(Theme theme)
{
    openSettingsStore()->setValue(KEY, themeKey(theme));
}

void applyTheme(Theme theme)
{
    // Fetched ahead of the early return, so even a first call with System records the desktop's
    // look.
    const Desktop& saved = desktop();
    // Already the desktop's: touching style or palette would stop them following it.
    if (theme == Theme::System && g_current == Theme::System)
        return;
    g_current = theme;
    // Coming back from Light or Dark: the style is created anew by its saved name, since the
    // application deletes the old style object when another is set.
    if (theme == Theme::System) {
        QApplication::setStyle(QStyleFactory::create(saved.style));
        QApplication::setPalette(saved.palette);
        return;
    }
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    // Light uses Fusion's own palette rather than the desktop's, which might be dark.
    const QPalette palette = theme == Theme::Dark ? darkPalette() : fusion->standardPalette();
    QApplication::setStyle(fusion);
    // Set after the style so that the chosen palette has the last word. The application owns the
    // style object from setStyle on.
    QApplication::setPalette(palette);
}

Theme currentTheme()
{
    return g_current;
}

bool isDark(const QPalette& palette)
{
    // Dark means the window is darker than its text. The dark palette compares 53 with 230 and
    // gives true; equal lightness gives false.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}
