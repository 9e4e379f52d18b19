// The autostart entry: where it goes, what it says, and a program path that needs escaping.
#include "platform/desktop/LaunchAtLogin.h"
#include "tests/support/TestSupport.h"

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

} // namespace
