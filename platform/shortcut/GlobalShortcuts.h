#pragma once
// System-wide keyboard shortcuts, each known by a name. The combination of a name is kept in
// QSettings under a key of its own ("globalShortcuts/<name>", Qt's portable text, empty when
// the user cleared it). On X11 the key is grabbed on the root window; on Wayland it is bound
// through the desktop portal when one offers the GlobalShortcuts interface; without a display
// nothing is grabbed and nothing fails.

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

// Ends every log line that says the shortcut cannot be had: the other way to the window.
inline constexpr char kWayWithoutGlobalShortcut[] =
    "- the menu-bar window opens when tavimor is started again, for example from a custom shortcut bound to the "
    "command tavimor in the desktop's keyboard settings";

enum class ShortcutGrabResult {
    grabbed,               // active now (or nothing to grab: the combination is empty)
    heldByAnotherProgram,  // another program already owns the combination
    unavailable,           // no way to grab global keys here (headless, no portal)
    unsupportedKey,        // the combination cannot be expressed for this display server
};

// One way of reaching the display server's global keys; GlobalShortcuts owns one.
class ShortcutGrabber : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Replaces the grab of the name with the sequence (an empty sequence releases it).
    virtual ShortcutGrabResult grab(const QString& name, const QKeySequence& sequence) = 0;

signals:
    void activated(const QString& name);
};

class GlobalShortcuts : public QObject {
    Q_OBJECT
public:
    // The one facility of the process, on the grabber that suits the running platform.
    static GlobalShortcuts& shared();

    // Tests hand in their own grabber.
    explicit GlobalShortcuts(std::unique_ptr<ShortcutGrabber> grabber, QObject* parent = nullptr);
    ~GlobalShortcuts() override;

    // The QSettings key that holds the combination of a name.
    static QString settingsKey(const QString& name);

    // Makes the name known. The default is stored only when QSettings holds no entry for the
    // name yet; an existing entry, whatever it holds, is kept. Grabs the stored combination.
    ShortcutGrabResult define(const QString& name, const QKeySequence& defaultSequence);
    // The stored combination of a name (empty when cleared or never defined).
    QKeySequence shortcut(const QString& name) const;
    QKeySequence defaultShortcut(const QString& name) const;
    // Stores the combination and grabs it at once; the result says whether the grab holds.
    ShortcutGrabResult setShortcut(const QString& name, const QKeySequence& sequence);
    // The outcome of the last grab of the name.
    ShortcutGrabResult lastGrabResult(const QString& name) const;

    // Runs the handler on the main thread each time the combination of the name is pressed.
    // A later registration for the same name replaces the earlier one.
    void onKeyDown(const QString& name, std::function<void()> handler);

signals:
    void activated(const QString& name);
    void shortcutChanged(const QString& name, const QKeySequence& sequence, ShortcutGrabResult result);

private:
    void dispatch(const QString& name);
    ShortcutGrabResult grabStored(const QString& name);

    struct Entry {
        QKeySequence defaultSequence;
        ShortcutGrabResult lastResult = ShortcutGrabResult::unavailable;
        std::function<void()> handler;
    };
    std::unique_ptr<ShortcutGrabber> grabber_;
    std::map<QString, Entry> entries_;
};

// The grabber for the running Qt platform: xcb, the Wayland portal, or none.
std::unique_ptr<ShortcutGrabber> createPlatformShortcutGrabber();
