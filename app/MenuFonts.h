#pragma once
// The fonts of the menu-bar window, in pixels so the layout keeps its numbers on any screen.

#include <QFont>
#include <QFontDatabase>

namespace menufonts {

inline QFont body(QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(13);
    font.setWeight(weight);
    return font;
}

inline QFont headline(QFont::Weight weight = QFont::Bold) { return body(weight); }

// Key and command hints: the body size in the monospaced design, semibold.
inline QFont hint()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace menufonts
