/*
 * Registers the open-menu shortcut under a fixed name with default keys; its key-down handler only
 * asks the controller to open the menu, one loop turn later.
 */
#include "app/ShortcutService.h"

#include "app/MenuBarController.h"
#include "platform/shortcut/GlobalShortcuts.h"

#include <QTimer>

ShortcutService& ShortcutService::shared()
{
    // Braces evaluate in order: the controller (and the engine) first, then the facility.
    static ShortcutService instance{MenuBarController::shared(), GlobalShortcuts::shared()};
    return instance;
}

ShortcutService::ShortcutService(MenuBarController& menuBarController, GlobalShortcuts& shortcuts)
    : menuBarController_(menuBarController)
{
    const QString name = QString::fromLatin1(openMenuBarViewName);
    shortcuts.define(name, defaultOpenMenuBarViewShortcut());
    shortcuts.onKeyDown(name, [this] { openMenu(); });
}

void ShortcutService::openMenu()
{
    // Queued with the controller as context, so it is dropped if the controller is gone first.
    QTimer::singleShot(0, &menuBarController_, [controller = &menuBarController_] { controller->setMenuOpen(true); });
}
