// The autostart entry: where it goes, what it says, a program path that needs escaping, and an
// entry the desktop's own settings switched off.
#include "platform/desktop/LaunchAtLogin.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A program that is there, as an entry's TryExec line asks: the test itself.
QString existingProgram()
{
    testsupport::ensureCoreApplication();
    return QCoreApplication::applicationFilePath();
}

TEST(LaunchAtLogin, EntryIsWrittenAndRemoved)
{
    const QString program = existingProgram();
    const QString folder = testsupport::makeTempDir() + QStringLiteral("/config/autostart");
    const LaunchAtLogin launch(program, folder);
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
                                                                 "TryExec=%1\n"
                                                                 "Exec=\"%1\"\n"
                                                                 "Terminal=false\n"
                                                                 "X-GNOME-Autostart-enabled=true\n")
                                                      .arg(program));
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
    const QString program = existingProgram();
    const LaunchAtLogin installed(program, folder, LaunchAtLogin::iconName);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const QByteArray text = QByteArray("[Desktop Entry]\nType=Application\nName=Tavimor\n"
                                           "Exec=\"/home/me/build/tavimor\"\n") + c.keys;
        ASSERT_TRUE(testsupport::writeFile(installed.entryPath(), text));
        EXPECT_EQ(installed.isEnabled(), c.startsAtLogin);
        EXPECT_FALSE(installed.refresh());
        const QByteArray after = testsupport::readFile(installed.entryPath());
        if (c.startsAtLogin)
            EXPECT_EQ(after, LaunchAtLogin::desktopEntry(program, LaunchAtLogin::iconName).toUtf8());
        else
            EXPECT_EQ(after, text) << "an entry switched off elsewhere was rewritten";
    }
    // Ticking the box is the user's own choice: it writes an entry that starts.
    ASSERT_FALSE(installed.setEnabled(true));
    EXPECT_TRUE(installed.isEnabled());
}

// What the desktop does at login under the autostart rules, with an entry of the same name in
// the user's folder and in two system folders (a package's, an administrator's), and what
// switching the box off and on again leaves there.
struct AutostartCase {
    const char* name;
    const char* userKeys;    // nullptr: no entry in the user's folder
    const char* firstSystem; // nullptr: none in the more important system folder
    const char* secondSystem;
    const char* desktops; // XDG_CURRENT_DESKTOP
    bool startsAtLogin;
    bool switchedOffByAHiddenUserEntry; // else by having no user entry at all
};

class AutostartRulesTest : public testing::TestWithParam<AutostartCase> {
protected:
    AutostartRulesTest()
    {
        for (QString* folder : {&user, &firstSystem, &secondSystem}) {
            *folder = testsupport::makeTempDir() + QStringLiteral("/autostart");
            QDir().mkpath(*folder);
        }
    }

    static void place(const QString& folder, const char* keys)
    {
        if (!keys) return;
        const QByteArray text = QByteArray("[Desktop Entry]\nType=Application\nName=Tavimor\n"
                                           "Exec=/usr/bin/tavimor\n") + keys;
        ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/tavimor.desktop"), text));
    }

    LaunchAtLogin launchAtLogin() const
    {
        return LaunchAtLogin(existingProgram(), user, {}, {firstSystem, secondSystem},
                             QString::fromUtf8(GetParam().desktops).split(QLatin1Char(':'), Qt::SkipEmptyParts));
    }

    QString user, firstSystem, secondSystem;
};

TEST_P(AutostartRulesTest, TheBoxShowsWhatTheDesktopWillDoAndSwitchingChangesIt)
{
    const AutostartCase& c = GetParam();
    place(user, c.userKeys);
    place(firstSystem, c.firstSystem);
    place(secondSystem, c.secondSystem);
    ASSERT_FALSE(HasFatalFailure());
    const QByteArray firstSystemBefore = testsupport::readFile(firstSystem + QStringLiteral("/tavimor.desktop"));
    const LaunchAtLogin launch = launchAtLogin();
    EXPECT_EQ(launch.isEnabled(), c.startsAtLogin);

    ASSERT_FALSE(launch.setEnabled(false));
    EXPECT_FALSE(launch.isEnabled()) << "the desktop would still start it";
    const bool userEntryLeft = QFile::exists(launch.entryPath());
    EXPECT_EQ(userEntryLeft, c.switchedOffByAHiddenUserEntry);
    if (userEntryLeft) {
        const QString text = QString::fromUtf8(testsupport::readFile(launch.entryPath()));
        EXPECT_TRUE(text.contains(QStringLiteral("\nHidden=true\n"))) << text.toStdString();
    }

    ASSERT_FALSE(launch.setEnabled(true));
    EXPECT_TRUE(launch.isEnabled());
    ASSERT_FALSE(launch.setEnabled(false));
    EXPECT_FALSE(launch.isEnabled());
    EXPECT_EQ(testsupport::readFile(firstSystem + QStringLiteral("/tavimor.desktop")), firstSystemBefore)
        << "a system entry is never written";
}

INSTANTIATE_TEST_SUITE_P(
    Entries, AutostartRulesTest,
    testing::Values(
        AutostartCase{"None", nullptr, nullptr, nullptr, "GNOME", false, false},
        AutostartCase{"UserOnly", "", nullptr, nullptr, "GNOME", true, false},
        AutostartCase{"SystemOnly", nullptr, "", nullptr, "GNOME", true, true},
        AutostartCase{"LessImportantSystemOnly", nullptr, nullptr, "", "GNOME", true, true},
        AutostartCase{"HiddenUserEntryOverridesSystem", "Hidden=true\n", "", nullptr, "GNOME", false, true},
        AutostartCase{"UserEntryOverridesHiddenSystem", "", "Hidden=true\n", nullptr, "GNOME", true, false},
        AutostartCase{"MoreImportantSystemFolderWins", nullptr, "Hidden=true\n", "", "GNOME", false, false},
        AutostartCase{"SystemSwitchedOffForGnome", nullptr, "X-GNOME-Autostart-enabled=false\n", nullptr, "GNOME",
                      false, false},
        AutostartCase{"SystemOnlyForAnotherDesktop", nullptr, "OnlyShowIn=KDE;XFCE;\n", nullptr, "GNOME", false, false},
        AutostartCase{"SystemOnlyForOneOfOurNames", nullptr, "OnlyShowIn=KDE;GNOME\n", nullptr, "ubuntu:GNOME", true,
                      true},
        AutostartCase{"SystemOnlyForSomeDesktopWhereNoneIsKnown", nullptr, "OnlyShowIn=GNOME;\n", nullptr, "", false,
                      false},
        AutostartCase{"SystemNotForOurDesktop", nullptr, "NotShowIn=GNOME;\n", nullptr, "GNOME", false, false},
        AutostartCase{"SystemNotForAnotherDesktop", nullptr, "NotShowIn=KDE;\n", nullptr, "GNOME", true, true},
        AutostartCase{"SystemWithAMissingProgram", nullptr, "TryExec=/nonexistent/tavimor\n", nullptr, "GNOME", false,
                      false},
        AutostartCase{"SystemWithAProgramOnThePath", nullptr, "TryExec=sh\n", nullptr, "GNOME", true, true},
        AutostartCase{"UserEntryWithAMissingProgramOverSystem", "TryExec=/nonexistent/my\\stavimor\n", "", nullptr,
                      "GNOME", false, true}),
    [](const testing::TestParamInfo<AutostartCase>& info) { return std::string(info.param.name); });

// A pipe where the entry belongs is skipped, not read (which would block for good).
TEST(LaunchAtLogin, APipeAtTheEntryIsNoEntry)
{
    const QString user = testsupport::makeTempDir();
    const QString system = testsupport::makeTempDir();
    ASSERT_EQ(mkfifo(qPrintable(system + QStringLiteral("/tavimor.desktop")), 0600), 0);
    const LaunchAtLogin launch(existingProgram(), user, {}, {system});
    EXPECT_FALSE(launch.isEnabled());
    ASSERT_FALSE(launch.setEnabled(false));
    EXPECT_FALSE(QFile::exists(launch.entryPath()));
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
