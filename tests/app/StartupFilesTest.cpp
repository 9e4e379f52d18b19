// What the start of the application meets in its files: a settings file that is no regular
// file, and a setting too large to log whole.

#include "store/Log.h"
#include "tests/app/ProcessFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using apptest::AppProcess;

const QString kLastStartupLine = QStringLiteral("INFO - Updating state");

// A named pipe at the settings file, itself or through a link: QSettings would wait on it for
// good. The start goes on, the pipe stays as it is, and each write is told as failing.
struct SettingsPipeCase {
    const char* name;
    bool throughALink;
    friend void PrintTo(const SettingsPipeCase& c, std::ostream* os) { *os << c.name; }
};

class SettingsFileNamedPipe : public testing::TestWithParam<SettingsPipeCase> {
protected:
    SettingsFileNamedPipe() { testsupport::ensureCoreApplication(); }
};

TEST_P(SettingsFileNamedPipe, DoesNotHoldUpTheStartAndIsToldAsUnwritable)
{
    AppProcess app;
    const QString settingsPath = app.home() + QStringLiteral("/config/Tavimor/Tavimor.conf");
    ASSERT_TRUE(QDir().mkpath(app.home() + QStringLiteral("/config/Tavimor")));
    const QString pipePath = GetParam().throughALink ? app.home() + QStringLiteral("/settings-pipe") : settingsPath;
    ASSERT_EQ(::mkfifo(qPrintable(pipePath), 0600), 0);
    if (GetParam().throughALink) {
        ASSERT_EQ(::symlink(qPrintable(pipePath), qPrintable(settingsPath)), 0);
    }

    app.start();
    ASSERT_TRUE(app.waitForLog(kLastStartupLine)) << app.logText().toStdString();
    app.stop();
    const QString failure = QStringLiteral("] ⚠️ ERROR - failed to save the setting hasInitializedAutoCheckUpdates to ") +
                            settingsPath + QStringLiteral(": it is a named pipe, not a regular file\n");
    EXPECT_TRUE(app.logText().contains(failure)) << app.logText().toStdString();
    struct stat pipe {};
    ASSERT_EQ(::stat(qPrintable(pipePath), &pipe), 0);
    EXPECT_TRUE(S_ISFIFO(pipe.st_mode));
}

INSTANTIATE_TEST_SUITE_P(StartupFiles, SettingsFileNamedPipe,
                         testing::Values(SettingsPipeCase{"Itself", false}, SettingsPipeCase{"ThroughALink", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A lock of 1 MiB in the settings file is logged as its start and its length wherever the
// start-up logs it, so a few such values cannot rotate the log's history away.
TEST(StartupFiles, AHugeSettingIsLoggedBoundedAndTheLogKeepsItsHistory)
{
    testsupport::ensureCoreApplication();
    AppProcess app;
    ASSERT_TRUE(QDir().mkpath(app.home() + QStringLiteral("/config/Tavimor")));
    ASSERT_TRUE(QDir().mkpath(app.dataFolder()));
    const QByteArray history = "earlier history\n";
    ASSERT_TRUE(testsupport::writeFile(app.dataFolder() + QStringLiteral("/log.txt"), history));
    const qsizetype hugeLength = 1024 * 1024;
    const QByteArray huge = "huge-lock-" + QByteArray(hugeLength - 10, 'u');
    ASSERT_TRUE(testsupport::writeFile(app.home() + QStringLiteral("/config/Tavimor/Tavimor.conf"),
                                       "[General]\nlockedInputUid=" + huge + '\n'));

    app.start();
    const QString clearing = QStringLiteral(" is not connected or invalid, clearing lock\n");
    // Every save of a file this large takes a while under the sanitizers.
    ASSERT_TRUE(app.waitForLog(clearing, 120'000)) << app.logText().left(2000).toStdString();
    app.stop();
    const QString log = app.logText();
    const QString bounded =
        QString::fromLatin1(huge.left(kLoggedValueMaxLength)) + QStringLiteral("… (%1 characters)").arg(hugeLength);
    EXPECT_TRUE(log.startsWith(QString::fromUtf8(history)));
    EXPECT_LT(log.size(), 100'000);
    EXPECT_TRUE(log.contains(QStringLiteral("] ⚠️ WARNING - Locked input device ") + bounded + clearing))
        << log.left(5000).toStdString();
}

} // namespace
