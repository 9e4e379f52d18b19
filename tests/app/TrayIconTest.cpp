// The tray icon reads on dark and on light panels whatever the application's palette, and
// follows the desktop's colour scheme, read from a stand-in desktop portal on a private bus.
// Pictures of the icon on both kinds of panel are written for a look and measured.

#include "app/Assets.h"
#include "app/PanelColorScheme.h"
#include "tests/app/MenuFixture.h"
#include "tests/app/PrivateSessionBus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QPainter>
#include <QSignalSpy>

namespace {

QImage onPanel(const QImage& icon, QColor panel, int margin = 3)
{
    QImage image(icon.size() / icon.devicePixelRatio() + QSize(2 * margin, 2 * margin), QImage::Format_RGB32);
    image.fill(panel);
    QPainter painter(&image);
    painter.drawImage(QPoint(margin, margin), icon);
    return image;
}

// Pixels of the icon that stand out from the panel as a graphic must (contrast 3:1 or more).
int legiblePixels(const QImage& onPanelImage, QColor panel)
{
    return apptest::pixelsStandingOut(onPanelImage, panel, 3.0);
}

// The icon's footprint: its pixels that are more opaque than not.
int footprint(const QImage& icon)
{
    int count = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (icon.pixelColor(x, y).alphaF() > 0.5) ++count;
    return count;
}

struct Panel {
    const char* name;
    QColor colour;
};

const Panel kPanels[] = {
    {"black", QColor(0, 0, 0)},          {"gnome-top-bar", QColor(30, 30, 30)},
    {"dark-grey", QColor(60, 63, 65)},   {"mid-grey", QColor(128, 128, 128)},
    {"light-grey", QColor(214, 214, 214)}, {"white", QColor(255, 255, 255)},
};

class TrayIconOnPanel : public testing::TestWithParam<Panel> {};

// Drawn for either scheme (the guess about the panel may be wrong), the icon stays legible.
TEST_P(TrayIconOnPanel, ReadsWhicheverSchemeItWasDrawnFor)
{
    const Panel& panel = GetParam();
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        const QImage icon = menuBarIcon(scheme);
        EXPECT_EQ(icon.height(), 18);
        const int shape = footprint(icon);
        ASSERT_GT(shape, 60);
        // A quarter of the shape standing out draws its outline: the glyph, or its halo.
        const int legible = legiblePixels(onPanel(icon, panel.colour), panel.colour);
        EXPECT_GE(legible, shape / 4) << (scheme == ColorScheme::dark ? "drawn for dark" : "drawn for light");
    }
}

INSTANTIATE_TEST_SUITE_P(Panels, TrayIconOnPanel, testing::ValuesIn(kPanels),
                         [](const testing::TestParamInfo<Panel>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(TrayIcon, DoesNotTakeTheApplicationsPalette)
{
    apptest::ensureGuiApplication();
    const QPalette saved = QApplication::palette();
    QApplication::setPalette(apptest::lightPalette());
    const QImage underLight = menuBarTrayIcon(ColorScheme::dark).pixmap(QSize(24, 18)).toImage();
    QApplication::setPalette(apptest::darkPalette());
    const QImage underDark = menuBarTrayIcon(ColorScheme::dark).pixmap(QSize(24, 18)).toImage();
    QApplication::setPalette(saved);
    EXPECT_EQ(underLight, underDark);
    // The tray asks for its own size; the icon fills it, keeping its aspect.
    EXPECT_EQ(menuBarTrayIcon(ColorScheme::dark).actualSize(QSize(32, 32)), QSize(32, 24));
}

// Pictures: a strip of a dark and a light panel, the icon drawn for each scheme on each, at
// the tray's usual 24 pixels high. Measured on the strip itself, each icon reads there: its
// outline stands out as a graphic must (3:1), and some part of it as strongly as text should (7:1).
TEST(TrayIcon, PicturesOnDarkAndLightPanels)
{
    apptest::ensureGuiApplication();
    QDir().mkpath(QStringLiteral(TAVIMOR_SCREENSHOT_DIR));
    for (const Panel& panel : {kPanels[1], kPanels[4]}) {
        SCOPED_TRACE(panel.name);
        QImage strip(200, 28, QImage::Format_RGB32);
        strip.fill(panel.colour);
        struct Placed {
            ColorScheme scheme;
            QImage icon;
            QRect place;
        };
        std::vector<Placed> icons;
        int x = 120;
        for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
            const QImage icon = menuBarIcon(scheme, 24);
            icons.push_back({scheme, icon, QRect(QPoint(x, 2), icon.size() / icon.devicePixelRatio())});
            x += 40;
        }
        QPainter painter(&strip);
        for (const Placed& placed : icons) painter.drawImage(placed.place.topLeft(), placed.icon);
        painter.end();
        const QString path = QStringLiteral(TAVIMOR_SCREENSHOT_DIR "/tray-icon-on-") + QLatin1String(panel.name) +
                             QStringLiteral("-panel.png");
        EXPECT_TRUE(strip.save(path)) << path.toStdString();

        for (const Placed& placed : icons) {
            SCOPED_TRACE(placed.scheme == ColorScheme::dark ? "drawn for dark" : "drawn for light");
            const QImage shown = strip.copy(placed.place);
            EXPECT_GE(legiblePixels(shown, panel.colour), footprint(placed.icon) / 4);
            EXPECT_GT(apptest::pixelsStandingOut(shown, panel.colour, 7.0), 0);
        }
    }
}

struct SchemeCase {
    const char* name;
    const char* desktop;
    QVariant setting;
    ColorScheme expected;
};

const SchemeCase kSchemeCases[] = {
    {"NoPortal", "", QVariant(), ColorScheme::dark},
    {"NoPreference", "XFCE", QVariant(uint(0)), ColorScheme::dark},
    {"PrefersDark", "KDE", QVariant(uint(1)), ColorScheme::dark},
    {"PrefersLight", "KDE", QVariant(uint(2)), ColorScheme::light},
    {"GnomeTopBarIsDarkInTheLightScheme", "GNOME", QVariant(uint(2)), ColorScheme::dark},
    {"UbuntuGnome", "ubuntu:GNOME", QVariant(uint(2)), ColorScheme::dark},
};

class PanelScheme : public testing::TestWithParam<SchemeCase> {};

TEST_P(PanelScheme, FollowsTheDesktopAndItsSetting)
{
    const SchemeCase& c = GetParam();
    EXPECT_EQ(panelSchemeFor(QString::fromLatin1(c.desktop), c.setting), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelScheme, testing::ValuesIn(kSchemeCases),
                         [](const testing::TestParamInfo<SchemeCase>& info) { return std::string(info.param.name); });

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// The portal's settings: answers Read as the portal does (the value wrapped twice) and
// announces changes.
class StandInSettingsPortal : public QDBusVirtualObject {
public:
    explicit StandInSettingsPortal(QDBusConnection bus) : bus_(std::move(bus)) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.interface() != kSettingsInterface || message.member() != QLatin1String("Read")) return false;
        const bool known = message.arguments().value(0).toString() == QLatin1String("org.freedesktop.appearance") &&
                           message.arguments().value(1).toString() == QLatin1String("color-scheme");
        if (!known) {
            bus_.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), {}));
            return true;
        }
        bus_.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(scheme))))));
        return true;
    }
    void change(uint value)
    {
        scheme = value;
        QDBusMessage changed = QDBusMessage::createSignal(kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"));
        changed << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
                << QVariant::fromValue(QDBusVariant(value));
        bus_.send(changed);
    }
    uint scheme = 2;

private:
    QDBusConnection bus_;
};

TEST(PanelColorSchemeOnTheBus, ReadsTheDesktopsSchemeAndFollowsASwitchWhileRunning)
{
    apptest::ensureGuiApplication();
    qunsetenv("XDG_CURRENT_DESKTOP");
    PrivateSessionBus bus;
    if (bus.address().isEmpty()) GTEST_SKIP() << "no private session bus (dbus-daemon) could be started";
    QDBusConnection portalSide = QDBusConnection::connectToBus(bus.address(), QStringLiteral("portal-side"));
    StandInSettingsPortal portal(portalSide);
    ASSERT_TRUE(portalSide.registerVirtualObject(kPortalPath, &portal));
    ASSERT_TRUE(portalSide.registerService(kPortalService));

    QDBusConnection appSide = QDBusConnection::connectToBus(bus.address(), QStringLiteral("app-side"));
    {
        PanelColorScheme scheme(appSide);
        EXPECT_EQ(scheme.scheme(), ColorScheme::dark); // until the portal has answered
        QSignalSpy changes(&scheme, &PanelColorScheme::schemeChanged);
        ASSERT_TRUE(testsupport::waitUntil([&] { return scheme.scheme() == ColorScheme::light; }, 10'000));

        portal.change(1);
        ASSERT_TRUE(testsupport::waitUntil([&] { return scheme.scheme() == ColorScheme::dark; }, 10'000));
        portal.change(2);
        ASSERT_TRUE(testsupport::waitUntil([&] { return scheme.scheme() == ColorScheme::light; }, 10'000));
        EXPECT_EQ(changes.count(), 3);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("app-side"));
    portalSide.unregisterService(kPortalService);
    QDBusConnection::disconnectFromBus(QStringLiteral("portal-side"));
}

TEST(PanelColorSchemeOnTheBus, WithoutAPortalPanelsCountAsDark)
{
    apptest::ensureGuiApplication();
    qunsetenv("XDG_CURRENT_DESKTOP");
    PrivateSessionBus bus;
    if (bus.address().isEmpty()) GTEST_SKIP() << "no private session bus (dbus-daemon) could be started";
    QDBusConnection appSide = QDBusConnection::connectToBus(bus.address(), QStringLiteral("lonely"));
    {
        PanelColorScheme scheme(appSide);
        testsupport::spinEventLoop(200);
        EXPECT_EQ(scheme.scheme(), ColorScheme::dark);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("lonely"));
}

TEST(PanelColorSchemeOnTheBus, WithoutASessionBusInTheEnvironmentNoBusIsLaunched)
{
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(PanelColorScheme::desktopBus().isConnected());
    PanelColorScheme scheme;
    EXPECT_EQ(scheme.scheme(), ColorScheme::dark);
    if (!saved.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

} // namespace
