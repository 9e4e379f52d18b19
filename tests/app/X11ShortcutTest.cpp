// The global shortcut on a real X server: a private Xvfb, the application under it, and
// xdotool pressing Ctrl+Alt+R.

#include "tests/app/ProcessFixture.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using apptest::AppProcess;
using testsupport::PrivateXServer;

// The same line the start-up tests wait for marks that the application has finished starting on
// the private display.
const QString kLastStartupLine = QStringLiteral("INFO - Updating state");

class X11ShortcutTest : public testing::Test {
protected:
    void SetUp() override
    {
        testsupport::ensureCoreApplication();
        // GTEST_SKIP in SetUp skips the test body, both when xdotool is missing and when no Xvfb
        // could be started.
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "xdotool is not installed";
        // Each test gets its own X server, which ends when the fixture and its unique_ptr are
        // destroyed.
        x_ = std::make_unique<PrivateXServer>();
        if (x_->display().isEmpty()) GTEST_SKIP() << "no Xvfb could be started";
    }

    void startOnDisplay(AppProcess& app)
    {
        // The process is pointed at the private display, made to use the xcb platform, and given
        // an empty WAYLAND_DISPLAY, so it talks only to this X server.
        app.start({QStringLiteral("DISPLAY=") + x_->display(), QStringLiteral("QT_QPA_PLATFORM=xcb"),
                   QStringLiteral("WAYLAND_DISPLAY=")});
        // This ASSERT returns only from the helper; a failure is reported along with the log text.
        ASSERT_TRUE(app.waitForLog(kLastStartupLine)) << app.logText().toStdString();
    }

    // The visible window named Tavimor, if any.
    QString visibleWindow() const
    {
        // The anchored pattern matches only a window whose title is exactly Tavimor.
        return x_->visibleWindow(QStringLiteral("^Tavimor$"));
    }

    std::unique_ptr<PrivateXServer> x_;
};

TEST_F(X11ShortcutTest, CtrlAltROpensTheWindowAndQuitEndsTheProcessCleanly)
{
    AppProcess app;
    startOnDisplay(app);
    // Xvfb provides no system tray, and the application says so in its log.
    EXPECT_TRUE(app.logText().contains(QStringLiteral("No system tray is available")));
    EXPECT_TRUE(visibleWindow().isEmpty());

    x_->xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("200")});
    x_->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+r")});
    QString window;
    // The id is stored inside the lambda, so the window that was found is the one measured below.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !(window = visibleWindow()).isEmpty(); }, 10'000))
        << "the shortcut did not open the window";

    // Quit is the last row: 5 above the bottom edge, 24 high.
    // The first update may still be adding rows: wait until the window keeps its size.
    QString geometry;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            // The geometry is accepted only when two readings taken 300 ms apart are identical.
            const QString before = geometry;
            testsupport::spinEventLoop(300);
            geometry = x_->xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
            return geometry == before;
        },
        10'000));
    QMap<QString, int> values;
    // Each line of the `--shell` output has the form KEY=value. A line without '=' becomes a key
    // with the value 0.
    for (const QString& line : geometry.split(QLatin1Char('\n')))
        values[line.section(QLatin1Char('='), 0, 0)] = line.section(QLatin1Char('='), 1).toInt();
    const int x = values.value(QStringLiteral("X")) + values.value(QStringLiteral("WIDTH")) / 2;
    // The click point is 5 pixels up from the bottom edge plus half of the 24-pixel row. For
    // example, with Y=100 and HEIGHT=400, y = 500 − 5 − 12 = 483.
    const int y = values.value(QStringLiteral("Y")) + values.value(QStringLiteral("HEIGHT")) - 5 - 12;
    x_->xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y)});
    x_->xdotool({QStringLiteral("click"), QStringLiteral("1")});
    // Clicking Quit must end the process within 15 seconds, with a normal exit and status 0.
    ASSERT_TRUE(app.process().waitForFinished(15'000)) << "Quit did not end the process";
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0);
}

TEST_F(X11ShortcutTest, ASecondProgramHoldingTheCombinationIsLoggedOnce)
{
    AppProcess first;
    startOnDisplay(first);
    AppProcess second;
    startOnDisplay(second);
    const QString line = QStringLiteral("⚠️ Global shortcut Ctrl+Alt+R for openMenuBarView is already taken by another program");
    // The second instance finds the combination already taken and must log that exactly once. The
    // first instance, which holds the combination, must not log it at all.
    EXPECT_EQ(second.logText().count(line), 1) << second.logText().toStdString();
    EXPECT_EQ(first.logText().count(line), 0);
}

} // namespace
