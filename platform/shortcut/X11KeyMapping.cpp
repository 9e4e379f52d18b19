/*
 * Turns a Qt key combination into an X11 keysym and a core modifier mask. Letters, function keys,
 * a fixed table of special keys and printable Latin-1 codes are tried in that order. A key that
 * matches none of them yields nothing, which the grabber reports as unsupported.
 */
#include "platform/shortcut/X11KeyMapping.h"

#include <xcb/xproto.h>

#include <utility>

namespace {

// Keys that fall in neither the letter range nor the shared Latin-1 range, found by linear search.
constexpr std::pair<int, std::uint32_t> kSpecialKeys[] = {
    {Qt::Key_Escape, 0xff1b},   {Qt::Key_Tab, 0xff09},     {Qt::Key_Backspace, 0xff08},
    {Qt::Key_Return, 0xff0d},   {Qt::Key_Enter, 0xff8d},   {Qt::Key_Insert, 0xff63},
    {Qt::Key_Delete, 0xffff},   {Qt::Key_Pause, 0xff13},   {Qt::Key_Print, 0xff61},
    {Qt::Key_Home, 0xff50},     {Qt::Key_End, 0xff57},     {Qt::Key_Left, 0xff51},
    {Qt::Key_Up, 0xff52},       {Qt::Key_Right, 0xff53},   {Qt::Key_Down, 0xff54},
    {Qt::Key_PageUp, 0xff55},   {Qt::Key_PageDown, 0xff56}, {Qt::Key_Space, 0x0020},
};

std::optional<std::uint32_t> keysymOf(int key)
{
    // Qt's letter keys use uppercase codes, but the lowercase keysym is used here, e.g. Qt::Key_R
    // gives 'r'; Shift travels in the modifier mask instead.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::uint32_t(key - Qt::Key_A + 'a');
    // Function keys are consecutive on both sides, so F3 maps to the base value plus 2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return std::uint32_t(0xffbe + (key - Qt::Key_F1));
    for (const auto& [qtKey, keysym] : kSpecialKeys)
        if (qtKey == key) return keysym;
    // Printable Latin-1 keys share their code with the keysym.
    if ((key > 0x20 && key <= 0x7e) || (key >= 0xa0 && key <= 0xff)) return std::uint32_t(key);
    return std::nullopt;
}

} // namespace

std::optional<X11KeyCombo> x11KeyCombo(QKeyCombination combination)
{
    const auto keysym = keysymOf(combination.key());
    if (!keysym) return std::nullopt;
    const Qt::KeyboardModifiers qtModifiers = combination.keyboardModifiers();
    std::uint16_t modifiers = 0;
    if (qtModifiers & Qt::ShiftModifier) modifiers |= XCB_MOD_MASK_SHIFT;
    if (qtModifiers & Qt::ControlModifier) modifiers |= XCB_MOD_MASK_CONTROL;
    // Alt becomes Mod1 and Meta becomes Mod4, so Ctrl+Alt gives CONTROL|MOD_1; other Qt modifiers
    // such as the keypad flag are dropped.
    if (qtModifiers & Qt::AltModifier) modifiers |= XCB_MOD_MASK_1;
    if (qtModifiers & Qt::MetaModifier) modifiers |= XCB_MOD_MASK_4;
    return X11KeyCombo{*keysym, modifiers};
}
