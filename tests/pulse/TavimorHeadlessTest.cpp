// The tavimor executable on a private audio server, on PulseAudio and on PipeWire: headless
// (offscreen, no display), and under a private X server driven from the keyboard.

#include "tests/pulse/PulseLayerProbe.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

using testsupport::waitUntil;

namespace {

constexpr int kTimeoutMs = 15000;

// The server with two outputs and two inputs, and tavimor on it in a home of its own.
class TavimorOnServer : public pulsetest::AudioServerTest {
protected:
    void SetUp() override
    {
        AudioServerTest::SetUp();
        // Distinct names: a new device takes the rank of a known one with the same name.
        ASSERT_TRUE(server->start({server->nullSinkModule(QStringLiteral("first_out"), QStringLiteral("One")),
                                   server->nullSinkModule(QStringLiteral("second_out"), QStringLiteral("Two")),
                                   server->nullSourceModule(QStringLiteral("first_in"), QStringLiteral("Three")),
                                   server->nullSourceModule(QStringLiteral("second_in"), QStringLiteral("Four"))}))
            << server->logs();
        ASSERT_TRUE(server->setDefaultSink(QStringLiteral("second_out")));
        ASSERT_TRUE(server->setDefaultSource(QStringLiteral("second_in")));
        home_ = testsupport::makeTempDir();
        for (const char* sub : {"data", "config", "runtime"}) QDir(home_).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(home_ + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void TearDown() override
    {
        if (tavimor_.state() != QProcess::NotRunning) {
            tavimor_.kill();
            tavimor_.waitForFinished();
        }
        if (HasFailure()) ADD_FAILURE() << "tavimor wrote:\n" << testsupport::readFile(home_ + QStringLiteral("/output.txt")).toStdString()
                                        << "\nits log:\n" << logText().toStdString();
        AudioServerTest::TearDown();
    }

    // Starts tavimor on the server: headless, or on the X display when one is given.
    void startTavimor(const QString& display = {})
    {
        QProcessEnvironment env = testsupport::tavimorEnvironment(home_);
        env.remove(QStringLiteral("TAVIMOR_AUDIO_BACKEND"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("PULSE_SERVER"), server->address());
        if (display.isEmpty()) {
            env.remove(QStringLiteral("DISPLAY"));
        } else {
            env.insert(QStringLiteral("DISPLAY"), display);
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        }
        tavimor_.setProcessEnvironment(env);
        tavimor_.setStandardOutputFile(home_ + QStringLiteral("/output.txt"));
        tavimor_.setStandardErrorFile(home_ + QStringLiteral("/output.txt"), QIODevice::Append);
        testsupport::endWithThisProgram(tavimor_);
        tavimor_.start(QStringLiteral(TAVIMOR_EXECUTABLE), {});
        ASSERT_TRUE(tavimor_.waitForStarted());
    }

    QString logText() const
    {
        return QString::fromUtf8(testsupport::readFile(home_ + QStringLiteral("/data/Tavimor/log.txt")));
    }

    // A value of the settings tavimor stored.
    QVariant storedSetting(const QString& key) const
    {
        QDirIterator files(home_ + QStringLiteral("/config"), {QStringLiteral("Tavimor.conf")}, QDir::Files,
                           QDirIterator::Subdirectories);
        if (!files.hasNext()) return {};
        return QSettings(files.next(), QSettings::IniFormat).value(key);
    }

    bool defaultsBecome(const char* sink, const char* source) const
    {
        return waitUntil([&] { return server->defaultSink() == QLatin1String(sink); }, kTimeoutMs) &&
               waitUntil([&] { return server->defaultSource() == QLatin1String(source); }, kTimeoutMs);
    }

    QString home_;
    QProcess tavimor_;
};

TEST_P(TavimorOnServer, HeadlessMakesTheBestRankedDevicesTheDefaultsAndPutsThemBack)
{
    startTavimor();
    // A first run ranks the devices in the order the server lists them.
    EXPECT_TRUE(defaultsBecome("first_out", "first_in"));

    ASSERT_TRUE(server->setDefaultSink(QStringLiteral("second_out")));
    EXPECT_TRUE(waitUntil([&] { return server->defaultSink() == QStringLiteral("first_out"); }, kTimeoutMs))
        << "a default set by another client is put back";
    EXPECT_EQ(tavimor_.state(), QProcess::Running);
}

TEST_P(TavimorOnServer, TheKeyboardLocksTheSecondOutput)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    testsupport::PrivateXServer x;
    if (x.display().isEmpty()) GTEST_SKIP() << "no Xvfb could be started";
    startTavimor(x.display());
    ASSERT_TRUE(defaultsBecome("first_out", "first_in"));
    ASSERT_TRUE(waitUntil([&] { return logText().contains(QStringLiteral("INFO - Updating state")); }, kTimeoutMs));

    x.xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("200")});
    x.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+r")});
    ASSERT_TRUE(waitUntil([&] { return !x.visibleWindow(QStringLiteral("^Tavimor$")).isEmpty(); }, kTimeoutMs))
        << "the shortcut did not open the window";
    x.xdotool({QStringLiteral("key"), QStringLiteral("o")});
    x.xdotool({QStringLiteral("key"), QStringLiteral("2")});

    EXPECT_TRUE(waitUntil([&] { return server->defaultSink() == QStringLiteral("second_out"); }, kTimeoutMs));
    EXPECT_TRUE(waitUntil([&] { return storedSetting(QStringLiteral("lockedOutputUid")) == QStringLiteral("second_out"); },
                          kTimeoutMs));
    testsupport::spinEventLoop(1000); // a revert would follow the write at once
    EXPECT_EQ(storedSetting(QStringLiteral("lockedOutputUid")), QStringLiteral("second_out"));
    EXPECT_EQ(server->defaultSink(), QStringLiteral("second_out"));
    EXPECT_FALSE(logText().contains(QStringLiteral("reverting lock")));
}

INSTANTIATE_TEST_SUITE_P(Servers, TavimorOnServer, pulsetest::onBothServers, pulsetest::serverName);

} // namespace
