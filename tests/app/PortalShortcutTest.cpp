// The Wayland road of the global shortcut: the desktop portal's GlobalShortcuts interface on a
// private session bus. The portal is a stand-in (this program started with --fake-portal) that
// the bus starts on first call, as a desktop session starts the real one.

#include "platform/shortcut/ShortcutGrabbers.h"
#include "tests/app/PrivateSessionBus.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// runFakePortal registers under this name and path, and the test's watcher subscribes to Activated
// with all three.
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// The portal's side: sessions, bindings, and a press of every shortcut as soon as it is bound,
// carrying the trigger it was asked for.
class FakePortal : public QDBusVirtualObject {
public:
    // Keeps the connection it was registered on, so every reply and signal goes out on that bus.
    explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}

    QString introspect(const QString&) const override { return {}; }

    // Dispatches on the member name alone, without checking interface or path. Any property Get is
    // answered with the same uint 1. Unknown members return false, so the message is not handled
    // here.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        const QString member = message.member();
        if (member == QLatin1String("Get")) {
            bus_.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
        } else if (member == QLatin1String("CreateSession")) {
            // The options map is the first argument. For a sender ":1.42" and token "t", the
            // session path ends in "/session/1_42/t".
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().at(0));
            const QString session = kPortalPath + QStringLiteral("/session/") + senderPart(message) + QLatin1Char('/') +
                                    options.value(QStringLiteral("session_handle_token")).toString();
            respond(message, options, {{QStringLiteral("session_handle"), session}});
        } else if (member == QLatin1String("BindShortcuts")) {
            // Arguments: the session path at 0, an array of (id, properties) structures at 1, and
            // options at 3. The array is decoded completely before anything is answered.
            const QDBusObjectPath session = qdbus_cast<QDBusObjectPath>(message.arguments().at(0));
            const QDBusArgument shortcuts = message.arguments().at(1).value<QDBusArgument>();
            QList<std::pair<QString, QVariantMap>> bound;
            shortcuts.beginArray();
            while (!shortcuts.atEnd()) {
                std::pair<QString, QVariantMap> shortcut;
                shortcuts.beginStructure();
                shortcuts >> shortcut.first >> shortcut.second;
                shortcuts.endStructure();
                bound.append(shortcut);
            }
            shortcuts.endArray();
            // The bind request is answered first. Then each bound id gets an Activated signal with
            // a zero third argument and a trigger copied from its preferred_trigger.
            respond(message, qdbus_cast<QVariantMap>(message.arguments().at(3)), {});
            for (const auto& [id, properties] : bound) {
                QDBusMessage activated = QDBusMessage::createSignal(kPortalPath, kShortcutsInterface,
                                                                    QStringLiteral("Activated"));
                activated << QVariant::fromValue(session) << id << qulonglong(0)
                          << QVariantMap{{QStringLiteral("trigger"), properties.value(QStringLiteral("preferred_trigger"))}};
                bus_.send(activated);
            }
        } else {
            return false;
        }
        return true;
    }

private:
    // Drops the leading character of the unique name and turns dots into underscores: ":1.42"
    // becomes "1_42".
    static QString senderPart(const QDBusMessage& message)
    {
        return message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    }

    // Replies with the request's path, then answers on it.
    void respond(const QDBusMessage& call, const QVariantMap& options, const QVariantMap& results)
    {
        // The request path is built like the session path, from handle_token. The reply carrying
        // it is sent before the Response signal, which has code 0 and the given results.
        const QString request = kPortalPath + QStringLiteral("/request/") + senderPart(call) + QLatin1Char('/') +
                                options.value(QStringLiteral("handle_token")).toString();
        bus_.send(call.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                           QStringLiteral("Response"));
        response << uint(0) << results;
        bus_.send(response);
    }

    QDBusConnection bus_;
};

// Runs in the process that the bus starts. It connects to the address that dbus-daemon gives an
// activated service in DBUS_STARTER_ADDRESS, and exits with 1 if the object or the name cannot be
// registered.
int runFakePortal(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_STARTER_ADDRESS"),
                                                        QStringLiteral("portal"));
    FakePortal portal(bus);
    if (!bus.registerVirtualObject(kPortalPath, &portal) || !bus.registerService(kPortalService)) return 1;
    // Gone with the bus.
    QTimer watch;
    // Checks the connection every 200 ms and quits once the daemon has gone, so the portal process
    // does not outlive the test program.
    QObject::connect(&watch, &QTimer::timeout, &app, [&bus] {
        if (!bus.isConnected()) QCoreApplication::quit();
    });
    watch.start(200);
    return QCoreApplication::exec();
}

// Receives the portal's Activated signal as it was sent.
class ActivationWatcher : public QObject {
    Q_OBJECT
public:
    // The triggers of the Activated signals, in the order they arrived.
    QStringList triggers;
public slots:
    void onActivated(const QDBusMessage& message)
    {
        // Options are the fourth argument. value(3) on a shorter list gives an empty variant, and
        // so adds an empty string.
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(3));
        triggers << options.value(QStringLiteral("trigger")).toString();
    }
};

class PortalShortcutTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testsupport::ensureCoreApplication();
        // The bus starts the fake portal, as a desktop session starts the real one.
        bus_ = new PrivateSessionBus({{QStringLiteral("portal.service"),
                                       "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=" +
                                           QCoreApplication::applicationFilePath().toUtf8() + " --fake-portal\n"}});
        // This program's session bus is the private one: fixed before the bus is first used.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().toUtf8());
    }
    // Deleting the bus ends the daemon, and with it the portal process through its watch timer.
    static void TearDownTestSuite()
    {
        delete bus_;
        bus_ = nullptr;
    }
    void SetUp() override
    {
        // An empty address means the bus constructor could not find, start or read dbus-daemon.
        if (bus_->address().isEmpty()) GTEST_SKIP() << "no private session bus (dbus-daemon) could be started";
    }
    static PrivateSessionBus* bus_;
};

PrivateSessionBus* PortalShortcutTest::bus_ = nullptr;

// The first test of the program: the portal is not running yet.
TEST_F(PortalShortcutTest, APortalThatTheBusStartsOnDemandIsOffered)
{
    EXPECT_TRUE(PortalShortcutGrabber::isOffered());
}

TEST_F(PortalShortcutTest, TheShortcutIsBoundWithItsTriggerAndItsPressReported)
{
    ASSERT_TRUE(PortalShortcutGrabber::isOffered());
    // The watcher subscribes before the grab, because the portal sends Activated as soon as the
    // shortcut is bound.
    ActivationWatcher watcher;
    ASSERT_TRUE(QDBusConnection::sessionBus().connect(kPortalService, kPortalPath, kShortcutsInterface,
                                                      QStringLiteral("Activated"), &watcher,
                                                      SLOT(onActivated(QDBusMessage))));

    PortalShortcutGrabber grabber;
    QStringList pressed;
    QObject::connect(&grabber, &ShortcutGrabber::activated, [&](const QString& name) { pressed << name; });
    // The grab reports success at once; the press arrives asynchronously, hence the wait of up to
    // ten seconds.
    EXPECT_EQ(grabber.grab(QStringLiteral("openMenuBarView"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R)),
              ShortcutGrabResult::grabbed);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !pressed.isEmpty(); }, 10'000));
    EXPECT_EQ(pressed, QStringList{QStringLiteral("openMenuBarView")});
    // The portal echoes preferred_trigger, so this checks the trigger text that the grabber sent
    // for Ctrl+Alt+R.
    EXPECT_EQ(watcher.triggers, QStringList{QStringLiteral("CTRL+ALT+r")});
}

} // namespace

int main(int argc, char* argv[])
{
    // When the bus starts this program with --fake-portal, it serves the portal instead of running
    // tests; passing argc 1 keeps the flag away from QCoreApplication.
    if (argc > 1 && std::strcmp(argv[1], "--fake-portal") == 0) return runFakePortal(1, argv);
    testing::InitGoogleTest(&argc, argv);
    testsupport::useTestFolders();
    return RUN_ALL_TESTS();
}

#include "PortalShortcutTest.moc"
