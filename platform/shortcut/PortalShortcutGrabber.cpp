/*
 * Binds global shortcuts through the desktop portal's GlobalShortcuts interface on the session
 * bus. grab only records the wanted combination for a name. The first call starts an asynchronous
 * CreateSession whose Response signal delivers the session handle; bindShortcuts then sends every
 * wanted shortcut in one BindShortcuts call, and each later grab sends the whole set again.
 * Presses arrive as Activated signals and are passed on only when they belong to this session and
 * to a name still wanted. Refusals can only be logged, since grab has already returned.
 */
#include "platform/shortcut/ShortcutGrabbers.h"
#include "store/Log.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QUuid>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
// Long enough for the bus to start the portal, short enough not to hold start-up for long.
constexpr int kStartTimeoutMs = 5000;

// One entry in the BindShortcuts shortcut list, marshalled as an (s a{sv}) structure by the two
// operators below.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

QString newToken()
{
    // A fresh random token for each request; Id128 gives plain hex digits without braces or
    // dashes, so the token can sit in an object path.
    return QStringLiteral("tavimor_") + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

Q_DECLARE_METATYPE(PortalShortcut)

QString portalTriggerText(const QKeySequence& sequence)
{
    // Only the first key of the sequence is used; for example, Ctrl+Alt+R gives "CTRL+ALT+r".
    if (sequence.isEmpty()) return {};
    const QKeyCombination combination = sequence[0];
    QStringList parts;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers & Qt::ControlModifier) parts << QStringLiteral("CTRL");
    if (modifiers & Qt::AltModifier) parts << QStringLiteral("ALT");
    if (modifiers & Qt::ShiftModifier) parts << QStringLiteral("SHIFT");
    if (modifiers & Qt::MetaModifier) parts << QStringLiteral("LOGO");
    // The key name is lowercased and placed after the modifiers, e.g. Meta+F5 gives "LOGO+f5".
    parts << QKeySequence(combination.key()).toString(QKeySequence::PortableText).toLower();
    return parts.join(QLatin1Char('+'));
}

PortalShortcutGrabber::PortalShortcutGrabber(QObject* parent) : ShortcutGrabber(parent)
{
    // Both types must be registered before bindShortcuts marshals a PortalShortcuts list.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
    // The whole message: a slot typed with QDBusObjectPath is refused when that type has no
    // registered name yet, and the press would never arrive.
    QDBusConnection::sessionBus().connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"),
                                          this, SLOT(onActivated(QDBusMessage)));
}

bool PortalShortcutGrabber::isOffered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // The portal is usually started by the bus on first call (early in a session it may not run
    // yet), so ask it directly: the call starts it, and fails at once when none is installed.
    QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kShortcutsInterface << QStringLiteral("version");
    // Blocks for up to kStartTimeoutMs; an error reply or a timeout counts as not offered.
    const QDBusMessage reply = bus.call(get, QDBus::Block, kStartTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

ShortcutGrabResult PortalShortcutGrabber::grab(const QString& name, const QKeySequence& sequence)
{
    // wanted_ is the full set sent on each bind, so an empty sequence removes the name and the
    // next bind leaves it out.
    if (sequence.isEmpty()) wanted_.erase(name);
    else wanted_[name] = sequence;
    // Before a session exists, this only starts one; once it arrives, bindShortcuts sends
    // everything gathered in the meantime.
    if (sessionHandle_.isEmpty()) createSession();
    else bindShortcuts();
    // The portal (and possibly the user) decides later; a refusal is logged when it arrives.
    return ShortcutGrabResult::grabbed;
}

void PortalShortcutGrabber::createSession()
{
    // Prevents a second CreateSession while the first is pending; grabs made in between are sent
    // after the response.
    if (sessionRequested_) return;
    sessionRequested_ = true;
    const QString token = newToken();
    // The request path is derived from this connection's unique bus name with the leading ':'
    // dropped and dots made underscores, e.g. ":1.42" becomes "1_42".
    const QString sender = QDBusConnection::sessionBus().baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString requestPath = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    // Subscribed before the call is sent, so a quick Response cannot be missed.
    QDBusConnection::sessionBus().connect(kPortalService, requestPath, kRequestInterface, QStringLiteral("Response"),
                                          this, SLOT(onSessionCreated(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface,
                                                       QStringLiteral("CreateSession"));
    // handle_token fixes the request path built above; session_handle_token names the session.
    call << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), newToken()}};
    QDBusConnection::sessionBus().asyncCall(call);
}

void PortalShortcutGrabber::onSessionCreated(uint response, const QVariantMap& results)
{
    // Cleared on any response, so a later grab can ask again after a refusal.
    sessionRequested_ = false;
    sessionHandle_ = results.value(QStringLiteral("session_handle")).toString();
    // A nonzero response means the portal or the user declined; the handle stays empty, so the
    // next grab tries createSession again.
    if (response != 0 || sessionHandle_.isEmpty()) {
        log("⚠️ Global shortcuts are unavailable: the desktop portal refused a session (response", response, ")",
            kWayWithoutGlobalShortcut);
        return;
    }
    bindShortcuts();
}

void PortalShortcutGrabber::bindShortcuts()
{
    PortalShortcuts shortcuts;
    // Each wanted name is sent every time, with the name serving as both id and description.
    for (const auto& [name, sequence] : wanted_) {
        shortcuts.append({name,
                          {{QStringLiteral("description"), name},
                           {QStringLiteral("preferred_trigger"), portalTriggerText(sequence)}}});
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface,
                                                       QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(sessionHandle_)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), newToken()}};
    // The watcher is parented to this object and deletes itself when done; only a D-Bus error on
    // the call itself is logged here.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* finished) {
        if (finished->isError())
            log("⚠️ Global shortcuts could not be bound through the desktop portal:", finished->error().message(),
                kWayWithoutGlobalShortcut);
        finished->deleteLater();
    });
}

void PortalShortcutGrabber::onActivated(const QDBusMessage& message)
{
    // Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options)
    const QVariantList arguments = message.arguments();
    // A message with fewer than two arguments cannot name a shortcut and is ignored.
    if (arguments.size() < 2) return;
    const QString session = arguments.at(0).value<QDBusObjectPath>().path();
    const QString shortcutId = arguments.at(1).toString();
    // Activations from other sessions, or for names released since, are dropped.
    if (session == sessionHandle_ && wanted_.contains(shortcutId)) emit activated(shortcutId);
}
