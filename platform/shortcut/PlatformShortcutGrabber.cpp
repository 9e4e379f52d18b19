/*
 * Picks the grabber from Qt's platform name: the X11 grabber for xcb, the portal grabber on
 * Wayland when the portal answers, and the null grabber otherwise.
 */
#include "platform/shortcut/ShortcutGrabbers.h"
#include "store/Log.h"

#include <QGuiApplication>

std::unique_ptr<ShortcutGrabber> createPlatformShortcutGrabber()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) return std::make_unique<X11ShortcutGrabber>();
    // Any platform name starting with wayland matches; without the portal, a warning is logged and
    // the null grabber is returned.
    if (platform.startsWith(QLatin1String("wayland"))) {
        if (PortalShortcutGrabber::isOffered()) return std::make_unique<PortalShortcutGrabber>();
        log("⚠️ Global shortcuts are unavailable: the desktop portal offers no GlobalShortcuts interface",
            kWayWithoutGlobalShortcut);
    }
    return std::make_unique<NullShortcutGrabber>();
}
