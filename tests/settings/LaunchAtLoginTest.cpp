// The autostart entry: where it goes, what it says, and a program path that needs escaping.
#include "platform/desktop/LaunchAtLogin.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(LaunchAtLogin, EntryIsWrittenAndRemoved)
{
    testsupport::ensureCoreApplication();
    const QString folder = testsupport::makeTempDir() + QStringLiteral("/config/autostart");
    const LaunchAtLogin launch(QStringLiteral("/usr/bin/tavimor"), folder);
    EXPECT_EQ(launch.entryPath(), folder + QStringLiteral("/tavimor.desktop"));
    EXPECT_FALSE(launch.isEnabled());
    EXPECT_FALSE(launch.setEnabled(false)); // removing what is not there is no error
    ASSERT_FALSE(launch.setEnabled(true));
    EXPECT_TRUE(launch.isEnabled());
    QFile entry(launch.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(entry.readAll()), QStringLiteral("[Desktop Entry]\n"
                                                                 "Type=Application\n"
                                                                 "Name=Tavimor\n"
                                                                 "Exec=\"/usr/bin/tavimor\"\n"
                                                                 "Terminal=false\n"
                                                                 "X-GNOME-Autostart-enabled=true\n"));
    ASSERT_FALSE(launch.setEnabled(false));
    EXPECT_FALSE(launch.isEnabled());
}

TEST(LaunchAtLogin, ProgramPathIsOneQuotedArgument)
{
    struct Case {
        const char* path;
        const char* exec;
    };
    const Case cases[] = {
        {"/opt/My Apps/tavimor", R"("/opt/My Apps/tavimor")"},
        {"/opt/100%/tavimor", R"("/opt/100%%/tavimor")"},
        {"/opt/$HOME`id`/tavimor", R"("/opt/\\$HOME\\`id\\`/tavimor")"},
        {"/opt/a\"b/tavimor", R"("/opt/a\\"b/tavimor")"},
        {"/opt/a\\b/tavimor", R"("/opt/a\\\\b/tavimor")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(LaunchAtLogin::execArgument(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec));
    }
}

TEST(LaunchAtLogin, PathWithALineBreakIsRefused)
{
    testsupport::ensureCoreApplication();
    const QString folder = testsupport::makeTempDir();
    const LaunchAtLogin launch(QStringLiteral("/opt/evil\nExec=/bin/sh"), folder);
    EXPECT_TRUE(launch.setEnabled(true).has_value());
    EXPECT_FALSE(launch.isEnabled());
}

TEST(LaunchAtLogin, InstalledProgramIsNamedWithItsIconAndClaimsAnOldEntry)
{
    testsupport::ensureCoreApplication();
    const QString prefix = testsupport::makeTempDir() + QStringLiteral("/prefix");
    const QString program = prefix + QStringLiteral("/bin/tavimor");
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/bin")) && QDir().mkpath(prefix + QStringLiteral("/share/applications")));
    ASSERT_TRUE(testsupport::writeFile(program, "program"));
    EXPECT_FALSE(LaunchAtLogin::runsInstalled(program)); // no desktop entry installed beside it
    ASSERT_TRUE(testsupport::writeFile(prefix + QStringLiteral("/share/applications/tavimor.desktop"), "[Desktop Entry]\n"));
    EXPECT_TRUE(LaunchAtLogin::runsInstalled(program));
    EXPECT_FALSE(LaunchAtLogin::runsInstalled(prefix + QStringLiteral("/bin/other")));

    // An entry left by a copy in a build folder.
    const QString folder = testsupport::makeTempDir();
    const LaunchAtLogin fromBuild(QStringLiteral("/home/me/src/tavimor/build/app/tavimor"), folder);
    ASSERT_FALSE(fromBuild.setEnabled(true));
    const LaunchAtLogin installed(program, folder, LaunchAtLogin::iconName);
    EXPECT_FALSE(installed.refresh());
    const QString entry = QString::fromUtf8(testsupport::readFile(installed.entryPath()));
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=\"") + program + QStringLiteral("\"\n"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nIcon=tavimor\n"))) << entry.toStdString();

    // A copy in a build folder leaves the installed program's entry alone; nothing is
    // registered where no entry was.
    EXPECT_FALSE(fromBuild.refresh());
    EXPECT_EQ(QString::fromUtf8(testsupport::readFile(installed.entryPath())), entry);
    ASSERT_FALSE(installed.setEnabled(false));
    EXPECT_FALSE(installed.refresh());
    EXPECT_FALSE(installed.isEnabled());
}

} // namespace
