/*
 * Turns a SemanticColor into a QColor against a palette. The window colour's lightness picks dark
 * or light, and the role picks a base that comes from the window text colour or is a fixed colour.
 * The SemanticColor's opacity then multiplies that base's alpha.
 */
#include "app/Appearance.h"

#include "app/Assets.h"

ColorScheme colorSchemeOf(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
}

namespace {

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

QColor baseColor(SemanticColor::Role role, const QPalette& palette)
{
    const bool dark = colorSchemeOf(palette) == ColorScheme::dark;
    const QColor text = palette.color(QPalette::WindowText);
    switch (role) {
    case SemanticColor::Role::clear: return QColor(0, 0, 0, 0);
    case SemanticColor::Role::primary: return text;
    case SemanticColor::Role::secondary: return withAlpha(text, dark ? 0.55 : 0.5);
    case SemanticColor::Role::tertiaryFill: return withAlpha(text, dark ? 0.16 : 0.1);
    case SemanticColor::Role::systemBlue: return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case SemanticColor::Role::lockedBackground: return lockedBackgroundColor(dark ? ColorScheme::dark : ColorScheme::light);
    }
    return text;
}

} // namespace

QColor SemanticColor::resolved(const QPalette& palette) const
{
    // Alpha is multiplied twice: secondary(0.2) on opaque dark text gives 1 × 0.55 × 0.2 = 0.11.
    return withAlpha(baseColor(role, palette), opacity);
}
