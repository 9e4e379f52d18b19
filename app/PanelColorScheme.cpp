/*
 * Tracks the panel scheme over D-Bus. The constructor first sets a value from XDG_CURRENT_DESKTOP
 * alone. It then subscribes to the portal's SettingChanged signal and sends an asynchronous Read.
 * Both the reply and later signals pass through unwrapped and apply, which recomputes the scheme
 * with panelSchemeFor and emits schemeChanged only when the value differs. With no connected bus,
 * only that first value is ever held.
 */
#include "app/PanelColorScheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// Older portals answer Read with the value wrapped once more.
QVariant unwrapped(QVariant value)
{
    // This loops, so a value wrapped twice or more also comes out plain.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

ColorScheme panelSchemeFor(const QString& currentDesktop, const QVariant& colorSchemeSetting)
{
    // XDG_CURRENT_DESKTOP may list several names separated by colons, as in "ubuntu:GNOME"; any
    // GNOME entry gives dark, whatever the setting.
    if (currentDesktop.split(QLatin1Char(':')).contains(QStringLiteral("GNOME"), Qt::CaseInsensitive))
        return ColorScheme::dark;
    bool ok = false;
    const uint preference = colorSchemeSetting.toUInt(&ok);
    // Only a readable 2 gives light; 0, 1, an empty value or a non-numeric one all give dark.
    return ok && preference == 2 ? ColorScheme::light : ColorScheme::dark;
}

QDBusConnection PanelColorScheme::desktopBus()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return QDBusConnection(QStringLiteral("no-session-bus"));
    return QDBusConnection::sessionBus();
}

PanelColorScheme::PanelColorScheme(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), scheme_(panelSchemeFor(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), {}))
{
    if (!bus_.isConnected()) return;
    // Received as the whole message: a slot typed with QDBusVariant is refused by the bus.
    bus_.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(onSettingChanged(QDBusMessage)));
    // Asked without waiting: the bus may have to start the portal first.
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                       QStringLiteral("Read"));
    read << kAppearance << kColorScheme;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError()) apply(unwrapped(QVariant::fromValue(reply.value())));
        // The watcher is freed once answered; an error reply leaves the scheme as it was.
        call->deleteLater();
    });
}

void PanelColorScheme::onSettingChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    // Only a three-argument signal for the appearance namespace's color-scheme key is taken; any
    // other setting is ignored.
    if (arguments.size() == 3 && arguments[0].toString() == kAppearance && arguments[1].toString() == kColorScheme)
        apply(unwrapped(arguments[2]));
}

void PanelColorScheme::apply(const QVariant& setting)
{
    const ColorScheme scheme = panelSchemeFor(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), setting);
    if (scheme == scheme_) return;
    scheme_ = scheme;
    emit schemeChanged(scheme);
}
