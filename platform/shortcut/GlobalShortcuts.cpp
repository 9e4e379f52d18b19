/*
 * Keeps a default, the last grab outcome and a handler for each shortcut name, while the
 * combination itself is stored in QSettings so that it persists. Each define or setShortcut reads
 * the stored value back, hands it to the single ShortcutGrabber, records the result and announces
 * it. Presses the grabber reports are queued to dispatch, which emits activated and then runs the
 * name's handler.
 */
#include "platform/shortcut/GlobalShortcuts.h"

#include "store/UserDefaults.h"

#include <QSettings>
#include <QTimer>

GlobalShortcuts& GlobalShortcuts::shared()
{
    // Built once, on the first call, with the grabber chosen at that moment.
    static GlobalShortcuts instance(createPlatformShortcutGrabber());
    return instance;
}

GlobalShortcuts::GlobalShortcuts(std::unique_ptr<ShortcutGrabber> grabber, QObject* parent)
    : QObject(parent), grabber_(std::move(grabber))
{
    // The grabber may report from a native event filter; handlers always run in a later turn.
    connect(grabber_.get(), &ShortcutGrabber::activated, this, &GlobalShortcuts::dispatch, Qt::QueuedConnection);
}

GlobalShortcuts::~GlobalShortcuts() = default;

QString GlobalShortcuts::settingsKey(const QString& name)
{
    return QStringLiteral("globalShortcuts/") + name;
}

ShortcutGrabResult GlobalShortcuts::define(const QString& name, const QKeySequence& defaultSequence)
{
    entries_[name].defaultSequence = defaultSequence;
    // Reads through QSettings but writes through UserDefaults; contains() is true for an empty
    // stored value, so a shortcut the user cleared stays cleared.
    if (!QSettings().contains(settingsKey(name)))
        UserDefaults::shared().setValue(settingsKey(name), defaultSequence.toString(QKeySequence::PortableText));
    // Grabs the stored value rather than the default, so a choice the user made earlier wins.
    return grabStored(name);
}

QKeySequence GlobalShortcuts::shortcut(const QString& name) const
{
    const QVariant stored = QSettings().value(settingsKey(name));
    // A name never stored gives an empty sequence, and so does an empty stored string.
    if (!stored.isValid()) return {};
    return QKeySequence::fromString(stored.toString(), QKeySequence::PortableText);
}

QKeySequence GlobalShortcuts::defaultShortcut(const QString& name) const
{
    const auto it = entries_.find(name);
    return it == entries_.end() ? QKeySequence() : it->second.defaultSequence;
}

ShortcutGrabResult GlobalShortcuts::setShortcut(const QString& name, const QKeySequence& sequence)
{
    UserDefaults::shared().setValue(settingsKey(name), sequence.toString(QKeySequence::PortableText));
    return grabStored(name);
}

ShortcutGrabResult GlobalShortcuts::lastGrabResult(const QString& name) const
{
    const auto it = entries_.find(name);
    // An unknown name reports unavailable, which is also the initial value of Entry.
    return it == entries_.end() ? ShortcutGrabResult::unavailable : it->second.lastResult;
}

void GlobalShortcuts::onKeyDown(const QString& name, std::function<void()> handler)
{
    // entries_[name] creates the entry if needed, so a handler can be registered before define.
    entries_[name].handler = std::move(handler);
}

ShortcutGrabResult GlobalShortcuts::grabStored(const QString& name)
{
    const QKeySequence sequence = shortcut(name);
    const ShortcutGrabResult result = grabber_->grab(name, sequence);
    // The result is recorded before shortcutChanged fires, so slots that read lastGrabResult see
    // the new outcome.
    entries_[name].lastResult = result;
    emit shortcutChanged(name, sequence, result);
    return result;
}

void GlobalShortcuts::dispatch(const QString& name)
{
    // The signal fires for any name, including one with no entry or no handler.
    emit activated(name);
    const auto it = entries_.find(name);
    if (it != entries_.end() && it->second.handler) it->second.handler();
}
