// The settings window on a real X server with a window manager (openbox), at a large font
// (144 dpi) on a 1366 x 768 laptop screen: it fits the screen, and comes back from minimized.
#include "app/ShortcutService.h"
#include "app/settings/SettingsView.h"
#include "platform/shortcut/GlobalShortcuts.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace settingstest;

namespace {

class NoGrabber : public ShortcutGrabber {
public:
    ShortcutGrabResult grab(const QString&, const QKeySequence&) override { return ShortcutGrabResult::grabbed; }
};

// Lives until the program ends: the application's connection to it goes last.
std::unique_ptr<testsupport::PrivateXServer>& xServer()
{
    static std::unique_ptr<testsupport::PrivateXServer> server;
    return server;
}

class SettingsWindowOnX : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) return;
        xServer() = std::make_unique<testsupport::PrivateXServer>(QSize(1366, 768));
        if (xServer()->display().isEmpty() || !xServer()->startWindowManager()) {
            xServer().reset();
            return;
        }
        ::setenv("DISPLAY", qPrintable(xServer()->display()), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("QT_FONT_DPI", "144", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ensureApplication();
    }

    void SetUp() override
    {
        if (!xServer()) GTEST_SKIP() << "needs Xvfb, openbox and xdotool";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        shortcuts.define(QString::fromLatin1(ShortcutService::openMenuBarViewName),
                         ShortcutService::defaultOpenMenuBarViewShortcut());
        realm = openTestRealm();
    }

    void TearDown() override { SettingsState::shared().setActiveTab(SettingsTab::general); }

    void addOutputs(int count)
    {
        realm->write([&] {
            for (int n = 0; n < count; ++n)
                realm->add(makeDevice(QStringLiteral("out-%1").arg(n), QStringLiteral("Output device %1").arg(n + 1),
                                      false, true, kNoPriority, n));
        });
    }

    std::unique_ptr<SettingsView> makeWindow()
    {
        GeneralSettingsServices general{&shortcuts,
                                        LaunchAtLogin(QStringLiteral("/usr/bin/tavimor"), testsupport::makeTempDir()),
                                        QUrl::fromLocalFile(QStringLiteral("/nonexistent/log.txt")),
                                        {},
                                        {},
                                        QStringLiteral("feedback@tavimor.test"),
                                        {}};
        DeviceSettingsServices devices{realm.get(), [] {}, [](const QStringList&) { return true; }};
        return std::make_unique<SettingsView>(updater, std::move(general), std::move(devices));
    }

    // Shown, framed by the window manager, and no longer changing its size or place.
    static bool settles(const SettingsView& window)
    {
        QRect before;
        return testsupport::waitUntil(
            [&] {
                const QRect frame = window.frameGeometry();
                testsupport::spinEventLoop(200);
                const bool same = frame == before && frame == window.frameGeometry();
                before = window.frameGeometry();
                return window.isVisible() && frame.height() > window.height() && same;
            },
            10'000);
    }

    FakeUpdater updater{true, false};
    GlobalShortcuts shortcuts{std::make_unique<NoGrabber>()};
    std::unique_ptr<Realm> realm;
};

TEST_F(SettingsWindowOnX, TheDevicesTabNeverMakesTheWindowTallerThanTheScreen)
{
    struct Case {
        int outputs;
        bool tableScrolls;
    };
    for (const Case c : {Case{14, true}, Case{3, false}}) {
        SCOPED_TRACE(c.outputs);
        realm = openTestRealm();
        addOutputs(c.outputs);
        SettingsState::shared().setActiveTab(SettingsTab::device);
        auto window = makeWindow();
        window->present();
        ASSERT_TRUE(settles(*window));
        const QRect available = window->screen()->availableGeometry();
        // 144 dpi scales the window by 1.5: the 768 pixels are 512 of the window's.
        ASSERT_EQ(qRound(available.height() * window->devicePixelRatioF()), 768);
        EXPECT_TRUE(available.contains(window->frameGeometry()))
            << "frame " << window->frameGeometry().y() << " + " << window->frameGeometry().height() << ", window "
            << window->geometry().y() << " + " << window->height() << ", table "
            << window->deviceTab()->deviceTable()->height();

        // Every row can be scrolled into sight, the last one too.
        DeselectOnEscTableView* table = window->deviceTab()->deviceTable();
        EXPECT_EQ(table->verticalScrollBar()->maximum() > 0, c.tableScrolls);
        table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
        const QModelIndex last = table->model()->index(c.outputs - 1, 0);
        EXPECT_TRUE(table->viewport()->rect().contains(table->visualRect(last)));
        const QRect shownTable(table->mapToGlobal(QPoint(0, 0)), table->size());
        EXPECT_TRUE(available.contains(shownTable));
    }
}

// The window manager places a new window; the settings window leaves that to it on every tab,
// so at this scale it opens in the middle of the screen as it does at the usual one.
TEST_F(SettingsWindowOnX, OpensWhereTheWindowManagerPlacesItInTheMiddle)
{
    addOutputs(3);
    for (const SettingsTab tab : {SettingsTab::general, SettingsTab::device, SettingsTab::about}) {
        SCOPED_TRACE(int(tab));
        SettingsState::shared().setActiveTab(tab);
        auto window = makeWindow();
        window->present();
        ASSERT_TRUE(settles(*window));
        const QRect available = window->screen()->availableGeometry();
        const QRect frame = window->frameGeometry();
        ASSERT_TRUE(available.contains(frame));
        // Openbox centres a window that fits; its placement may be a pixel off either way.
        EXPECT_LE(std::abs(frame.center().x() - available.center().x()), 2) << frame.x() << "," << frame.y();
        EXPECT_LE(std::abs(frame.center().y() - available.center().y()), 2) << frame.x() << "," << frame.y();
    }
}

// The window is kept on the screen when it grows, not when the user moves it: moved partly
// below the screen's edge, it stays where it was put instead of jumping back.
TEST_F(SettingsWindowOnX, StaysWhereItIsMovedBelowTheScreensEdge)
{
    addOutputs(3);
    SettingsState::shared().setActiveTab(SettingsTab::device);
    auto window = makeWindow();
    window->present();
    ASSERT_TRUE(settles(*window));
    const QRect available = window->screen()->availableGeometry();
    const qreal ratio = window->devicePixelRatioF();
    const QPoint wanted(window->frameGeometry().x(), available.bottom() - window->frameGeometry().height() / 2);
    // xdotool speaks in device pixels and places the window's frame.
    xServer()->xdotool({QStringLiteral("windowmove"), QString::number(window->winId()),
                        QString::number(qRound(wanted.x() * ratio)), QString::number(qRound(wanted.y() * ratio))});
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->frameGeometry().bottom() > available.bottom(); }, 10'000))
        << "the window was moved back up at once";
    const QRect moved = window->frameGeometry();
    ASSERT_TRUE(settles(*window));
    EXPECT_EQ(window->frameGeometry().topLeft(), moved.topLeft());
    EXPECT_GT(window->frameGeometry().bottom(), available.bottom()) << "moved back up to " << window->frameGeometry().y();
}

TEST_F(SettingsWindowOnX, ComesBackFromMinimizedUnminimizedAndInFront)
{
    addOutputs(2);
    auto window = makeWindow();
    window->present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Another window in front of it, as the menu-bar window is when "Settings..." is chosen.
    QWidget other;
    other.resize(600, 600);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    xServer()->xdotool({QStringLiteral("windowminimize"), QString::number(window->winId())});
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->isMinimized(); }, 10'000));
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    window->present();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !window->isMinimized() && window->isActiveWindow(); }, 10'000));
    EXPECT_EQ(xServer()->xdotool({QStringLiteral("getactivewindow")}), QString::number(window->winId()));
    EXPECT_FALSE(xServer()->visibleWindow(QStringLiteral("^Tavimor Settings$")).isEmpty());
}

} // namespace
