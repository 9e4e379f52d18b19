#pragma once
// Light or dark appearance, and the named colours the menu-bar window draws with. Colours are
// resolved when drawn, so a change of the palette shows at the next paint.

#include <QColor>
#include <QPalette>

enum class ColorScheme { light, dark };

// Dark when the window background is darker than mid-grey.
ColorScheme colorSchemeOf(const QPalette& palette);

// Key and command hints, the version line: 0.3 dark, 0.5 light.
inline qreal hintOpacity(ColorScheme scheme) { return scheme == ColorScheme::dark ? 0.3 : 0.5; }

struct SemanticColor {
    enum class Role { clear, primary, secondary, tertiaryFill, systemBlue, lockedBackground };
    Role role = Role::clear;
    qreal opacity = 1.0;

    static SemanticColor clear() { return {Role::clear, 0.0}; }
    static SemanticColor primary(qreal opacity = 1.0) { return {Role::primary, opacity}; }
    static SemanticColor secondary(qreal opacity = 1.0) { return {Role::secondary, opacity}; }
    static SemanticColor tertiaryFill() { return {Role::tertiaryFill, 1.0}; }
    static SemanticColor systemBlue(qreal opacity = 1.0) { return {Role::systemBlue, opacity}; }
    static SemanticColor lockedBackground(qreal opacity = 1.0) { return {Role::lockedBackground, opacity}; }

    QColor resolved(const QPalette& palette) const;
    bool operator==(const SemanticColor&) const = default;
};
