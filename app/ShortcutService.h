#pragma once
// Connects the global shortcut "openMenuBarView" to the menu-bar window.

#include <QKeySequence>
#include <QString>

class GlobalShortcuts;
class MenuBarController;

class ShortcutService {
public:
    static constexpr const char* openMenuBarViewName = "openMenuBarView";
    // Command+Option+R on a Mac; Qt's Ctrl is Command there.
    static QKeySequence defaultOpenMenuBarViewShortcut() { return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R); }

    // The one service of the process: creates the menu-bar controller (and with it the
    // engine), then defines the shortcut and registers its handler.
    static ShortcutService& shared();

    ShortcutService(MenuBarController& menuBarController, GlobalShortcuts& shortcuts);
    ShortcutService(const ShortcutService&) = delete;
    ShortcutService& operator=(const ShortcutService&) = delete;

    // Opens the menu-bar window in a later turn of the main loop.
    void openMenu();

private:
    MenuBarController& menuBarController_;
};
