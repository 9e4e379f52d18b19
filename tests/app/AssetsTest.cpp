// Icons, the version text.

#include "app/Assets.h"
#include "app/InfoString.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

TEST(MenuBarIcon, IsEighteenHighWithTheAssetsAspect)
{
    // menuBarIconSize scales a size to a height of 18 and keeps its aspect ratio. For example, 36
    // x 24 has a ratio of 1.5, so 18 high gives 27 wide. An 18 x 18 size comes back unchanged, and
    // an empty size stays empty.
    EXPECT_EQ(menuBarIconSize(QSizeF(36, 24)), QSizeF(27, 18));
    EXPECT_EQ(menuBarIconSize(QSizeF(18, 18)), QSizeF(18, 18));
    EXPECT_TRUE(menuBarIconSize(QSizeF()).isEmpty());
    // A real asset is measured as well, so the rule is also checked against a size that was
    // actually loaded.
    const QSizeF asset = assetSize(QStringLiteral("tavimor_logo_bold_template"));
    ASSERT_FALSE(asset.isEmpty());
    EXPECT_DOUBLE_EQ(menuBarIconSize(asset).height(), 18.0);
}

TEST(Assets, EveryNamedSymbolAndTheLockedColourExist)
{
    // Each listed name must give a non-empty asset size. The name is streamed into the failure
    // message, so a miss shows which symbol is absent.
    for (const char* name : {"lock.fill", "lock.open.fill", "mic.slash", "speaker.slash", "eye.slash", "gear", "mic.fill",
                             "info.circle", "trash", "tavimor_logo", "tavimor_logo_bold_template"})
        EXPECT_FALSE(assetSize(QString::fromLatin1(name)).isEmpty()) << name;
    EXPECT_TRUE(lockedBackgroundColor(ColorScheme::light).isValid());
    EXPECT_TRUE(lockedBackgroundColor(ColorScheme::dark).isValid());
}

TEST(InfoString, GivesTheVersionOrTheWarningSign)
{
    testsupport::ensureCoreApplication();
    // The process-wide version is saved first and restored at the end, so later tests in the same
    // run see it unchanged.
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("2.5.1"));
    EXPECT_EQ(infoString(QStringLiteral("CFBundleShortVersionString")), QStringLiteral("2.5.1"));
    QCoreApplication::setApplicationVersion(QString());
    // An empty version and a key that isn't known both give the warning sign instead of an empty
    // string.
    EXPECT_EQ(infoString(QStringLiteral("CFBundleShortVersionString")), QStringLiteral("⚠️"));
    EXPECT_EQ(infoString(QStringLiteral("NoSuchKey")), QStringLiteral("⚠️"));
    QCoreApplication::setApplicationVersion(saved);
}

} // namespace
