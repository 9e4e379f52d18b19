// The autostart entry: where it goes, what it says, a program path that needs escaping, and an
// entry the desktop's own settings switched off.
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
                                                                 "TryExec=/usr/bin/tavimor\n"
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

TEST(LaunchAtLogin, TryExecNamesTheProgramAsAStringValue)
{
    EXPECT_TRUE(LaunchAtLogin::desktopEntry(QStringLiteral("/opt/My Apps/tavimor"))
                    .contains(QStringLiteral("\nTryExec=/opt/My Apps/tavimor\n")));
    EXPECT_EQ(LaunchAtLogin::tryExecValue(QStringLiteral("/opt/a\\b/tavimor")), QStringLiteral("/opt/a\\\\b/tavimor"));
}

// What the desktop does at login with an entry someone else edited: its settings switch an
// entry off with Hidden (KDE and the XDG rule) or X-GNOME-Autostart-enabled (GNOME, Xfce).
TEST(LaunchAtLogin, AnEntrySwitchedOffByTheDesktopIsNotRegisteredAndIsNeverSwitchedOnAgain)
{
    testsupport::ensureCoreApplication();
    struct Case {
        const char* keys;
        bool startsAtLogin;
    };
    const Case cases[] = {
        {"Hidden=true\n", false},
        {"X-GNOME-Autostart-enabled=false\n", false},
        {"X-GNOME-Autostart-enabled = false \n", false},
        {"Hidden=1\n", false},
        {"X-GNOME-Autostart-enabled=true\nX-GNOME-Autostart-enabled=false\n", false}, // the last one counts
        {"Hidden=false\nX-GNOME-Autostart-enabled=true\n", true},
        {"Hidden=yes\n", true}, // not a boolean: the desktop ignores it
        {"Hidden[de]=true\n", true},
        {"[Desktop Action quit]\nHidden=true\n", true}, // another group
        {"# Hidden=true\n", true},
    };
    const QString folder = testsupport::makeTempDir();
    // The installed program, whose entry is brought up to date when it names another copy.
    const LaunchAtLogin installed(QStringLiteral("/usr/bin/tavimor"), folder, LaunchAtLogin::iconName);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const QByteArray text = QByteArray("[Desktop Entry]\nType=Application\nName=Tavimor\n"
                                           "Exec=\"/home/me/build/tavimor\"\n") + c.keys;
        ASSERT_TRUE(testsupport::writeFile(installed.entryPath(), text));
        EXPECT_EQ(installed.isEnabled(), c.startsAtLogin);
        EXPECT_FALSE(installed.refresh());
        const QByteArray after = testsupport::readFile(installed.entryPath());
        if (c.startsAtLogin)
            EXPECT_EQ(after, LaunchAtLogin::desktopEntry(QStringLiteral("/usr/bin/tavimor"), LaunchAtLogin::iconName).toUtf8());
        else
            EXPECT_EQ(after, text) << "an entry switched off elsewhere was rewritten";
    }
    // Ticking the box is the user's own choice: it writes an entry that starts.
    ASSERT_FALSE(installed.setEnabled(true));
    EXPECT_TRUE(installed.isEnabled());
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
