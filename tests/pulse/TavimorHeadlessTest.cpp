// The tavimor executable on a private audio server, on PulseAudio and on PipeWire: headless
// (offscreen, no display), and under a private X server driven from the keyboard.

#include "tests/pulse/PulseLayerProbe.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdio>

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

    // tavimor's environment on the server: headless, or on the X display when one is given.
    QProcessEnvironment environment(const QString& display = {}) const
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
        return env;
    }

    // Starts tavimor on the server: headless, or on the X display when one is given.
    void startTavimor(const QString& display = {})
    {
        tavimor_.setProcessEnvironment(environment(display));
        tavimor_.setStandardOutputFile(home_ + QStringLiteral("/output.txt"));
        tavimor_.setStandardErrorFile(home_ + QStringLiteral("/output.txt"), QIODevice::Append);
        testsupport::endWithThisProgram(tavimor_);
        tavimor_.start(QStringLiteral(TAVIMOR_EXECUTABLE), {});
        ASSERT_TRUE(tavimor_.waitForStarted());
    }

    // Starts tavimor on the X display and, once its first update has made the first devices
    // the defaults, opens its window with the global shortcut.
    void openWindowOnDisplay(const testsupport::PrivateXServer& x)
    {
        startTavimor(x.display());
        ASSERT_TRUE(defaultsBecome("first_out", "first_in"));
        ASSERT_TRUE(waitUntil([&] { return logText().contains(QStringLiteral("INFO - Updating state")); }, kTimeoutMs));
        x.xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("200")});
        x.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+r")});
        ASSERT_TRUE(waitUntil([&] { return !x.visibleWindow(QStringLiteral("^Tavimor$")).isEmpty(); }, kTimeoutMs))
            << "the shortcut did not open the window";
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
    openWindowOnDisplay(x);
    ASSERT_FALSE(HasFatalFailure());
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

// Quit ends the process on either server with status 0. The time from the key to the end is
// printed beside the figures of the other runs (under the sanitizers the leak check at exit
// takes most of it).
TEST_P(TavimorOnServer, QuitEndsTheProcessWithStatusZero)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    testsupport::PrivateXServer x;
    if (x.display().isEmpty()) GTEST_SKIP() << "no Xvfb could be started";
    openWindowOnDisplay(x);
    ASSERT_FALSE(HasFatalFailure());

    QElapsedTimer clock;
    clock.start();
    x.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
    ASSERT_TRUE(tavimor_.waitForFinished(kTimeoutMs)) << "Quit did not end the process";
    const qint64 elapsedMs = clock.elapsed();
    std::printf("Quit ended the process after %lld ms\n", static_cast<long long>(elapsedMs));
    EXPECT_EQ(tavimor_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tavimor_.exitCode(), 0);
}

// What a command line asks for, and what tavimor answers before it touches anything.
struct CommandLineCase {
    const char* name;
    QStringList arguments;
    int exitCode;
    const char* output; // on standard output
    const char* errors; // on standard error ("": nothing)
};

const CommandLineCase kCommandLines[] = {
    {"Help", {QStringLiteral("--help")}, 0, "Usage: ", ""},
    {"ShortHelp", {QStringLiteral("-h")}, 0, "-v, --version", ""},
    {"HelpWithQtOptions", {QStringLiteral("--help-all")}, 0, "--platform", ""},
    {"Version", {QStringLiteral("--version")}, 0, "Tavimor " TAVIMOR_VERSION "\n", ""},
    {"HelpAfterAQtOption", {QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--help")}, 0, "Usage: ", ""},
    {"UnknownOption", {QStringLiteral("--frobnicate")}, 1, "", "Tavimor: Unknown option 'frobnicate'."},
    {"StrayArgument", {QStringLiteral("speakers")}, 1, "", "Tavimor: Unexpected argument 'speakers'."},
};

TEST_P(TavimorOnServer, ACommandLineIsAnsweredWithoutTouchingTheServerOrTheFiles)
{
    for (const CommandLineCase& c : kCommandLines) {
        SCOPED_TRACE(c.name);
        QProcess asked;
        asked.setProcessEnvironment(environment());
        testsupport::endWithThisProgram(asked);
        asked.start(QStringLiteral(TAVIMOR_EXECUTABLE), c.arguments);
        ASSERT_TRUE(asked.waitForFinished(kTimeoutMs)) << "tavimor started instead of answering";
        EXPECT_EQ(asked.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(asked.exitCode(), c.exitCode);
        const QString output = QString::fromLocal8Bit(asked.readAllStandardOutput());
        const QString errors = QString::fromLocal8Bit(asked.readAllStandardError());
        if (*c.output) EXPECT_TRUE(output.contains(QString::fromUtf8(c.output))) << output.toStdString();
        else EXPECT_EQ(output, QString());
        if (*c.errors) EXPECT_TRUE(errors.startsWith(QString::fromUtf8(c.errors))) << errors.toStdString();
        else EXPECT_FALSE(errors.contains(QStringLiteral("Tavimor"))) << errors.toStdString();
    }
    // A start would have made the first devices the defaults, and written its log and database.
    testsupport::spinEventLoop(1000);
    EXPECT_EQ(server->defaultSink(), QStringLiteral("second_out"));
    EXPECT_EQ(server->defaultSource(), QStringLiteral("second_in"));
    EXPECT_FALSE(QFile::exists(home_ + QStringLiteral("/data/Tavimor/log.txt")));
    EXPECT_FALSE(QFile::exists(home_ + QStringLiteral("/data/Tavimor/default.realm")));
    EXPECT_FALSE(storedSetting(QStringLiteral("hasInitializedAutoCheckUpdates")).isValid());
}

INSTANTIATE_TEST_SUITE_P(Servers, TavimorOnServer, pulsetest::onBothServers, pulsetest::serverName);

} // namespace
