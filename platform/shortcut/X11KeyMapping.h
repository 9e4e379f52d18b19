#pragma once
// Qt key combinations expressed as X11 keysyms and core modifier masks.

#include <QKeyCombination>

#include <cstdint>
#include <optional>

struct X11KeyCombo {
    std::uint32_t keysym = 0;
    std::uint16_t modifiers = 0; // XCB_MOD_MASK_* bits
    bool operator==(const X11KeyCombo&) const = default;
};

// The keysym and modifiers of the combination, or nothing for a key X11 has no keysym for here.
std::optional<X11KeyCombo> x11KeyCombo(QKeyCombination combination);

// The modifier bits that distinguish shortcuts; NumLock (Mod2) and CapsLock (Lock) do not.
constexpr std::uint16_t kX11ShortcutModifierMask = (1u << 0) | (1u << 2) | (1u << 3) | (1u << 6);
// The lock states a grab must cover so that NumLock or CapsLock never hides the shortcut.
constexpr std::uint16_t kX11LockVariants[] = {0, 1u << 1, 1u << 4, (1u << 1) | (1u << 4)};
