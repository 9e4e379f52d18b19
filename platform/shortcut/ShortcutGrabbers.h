#pragma once
// The grabbers behind GlobalShortcuts, one per kind of display server.

#include "platform/shortcut/GlobalShortcuts.h"

#include <QDBusMessage>
#include <QVariantMap>

#include <cstdint>

// No display (offscreen, minimal) or no known way to grab: nothing is grabbed, nothing fails.
class NullShortcutGrabber : public ShortcutGrabber {
public:
    using ShortcutGrabber::ShortcutGrabber;
    ShortcutGrabResult grab(const QString&, const QKeySequence& sequence) override
    {
        return sequence.isEmpty() ? ShortcutGrabResult::grabbed : ShortcutGrabResult::unavailable;
    }
};

// X11: a passive key grab on the root window, in every NumLock/CapsLock variant, read back
// through a native event filter.
class X11ShortcutGrabber : public ShortcutGrabber {
public:
    explicit X11ShortcutGrabber(QObject* parent = nullptr);
    ~X11ShortcutGrabber() override;
    ShortcutGrabResult grab(const QString& name, const QKeySequence& sequence) override;

private:
    class EventFilter;
    struct Grab;
    void release(const QString& name);
    bool handleKeyPress(std::uint8_t keycode, std::uint16_t state);

    std::unique_ptr<EventFilter> filter_;
    std::map<QString, std::unique_ptr<Grab>> grabs_;
};

// Wayland: org.freedesktop.portal.GlobalShortcuts, when the desktop portal offers it.
class PortalShortcutGrabber : public ShortcutGrabber {
    Q_OBJECT
public:
    explicit PortalShortcutGrabber(QObject* parent = nullptr);
    // Whether the session's desktop portal offers the GlobalShortcuts interface.
    static bool isOffered();
    ShortcutGrabResult grab(const QString& name, const QKeySequence& sequence) override;

private slots:
    void onSessionCreated(uint response, const QVariantMap& results);
    void onActivated(const QDBusMessage& message);

private:
    void createSession();
    void bindShortcuts();

    QString sessionHandle_;
    bool sessionRequested_ = false;
    std::map<QString, QKeySequence> wanted_;
};

// Portal trigger text ("CTRL+ALT+r") of a key sequence; empty when it has no first key.
QString portalTriggerText(const QKeySequence& sequence);
