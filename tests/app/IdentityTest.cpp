// How the application names itself to the desktop.

#include "app/Application.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

// A compositor finds a window's desktop entry by the window's app_id, which Qt takes from the
// desktop file name: it must name the entry that is installed, or the window gets no name or icon.
TEST(DesktopIdentity, TheWindowsNameTheInstalledDesktopEntry)
{
    identifyApplication();
    const QFileInfo installedEntry(QStringLiteral(TAVIMOR_DESKTOP_ENTRY));
    ASSERT_TRUE(installedEntry.exists());
    EXPECT_EQ(QGuiApplication::desktopFileName() + QStringLiteral(".desktop"), installedEntry.fileName());
    EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral(TAVIMOR_VERSION));
}

} // namespace
