// The settings window: the remembered tab, its width, and pictures of the three tabs.
#include "app/ShortcutService.h"
#include "platform/shortcut/GlobalShortcuts.h"
#include "app/StyledText.h"
#include "app/settings/AboutSettingsView.h"
#include "app/settings/SettingsView.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QStyleFactory>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

class NoGrabber : public ShortcutGrabber {
public:
    ShortcutGrabResult grab(const QString&, const QKeySequence&) override { return ShortcutGrabResult::grabbed; }
};

QPalette darkPalette()
{
    QPalette p;
    const QColor text(0xe8, 0xe8, 0xe8);
    p.setColor(QPalette::Window, QColor(0x1f, 0x1f, 0x1f));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(0x28, 0x28, 0x28));
    p.setColor(QPalette::AlternateBase, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(10, 132, 255));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Mid, QColor(0x55, 0x55, 0x55));
    p.setColor(QPalette::Dark, QColor(0x15, 0x15, 0x15));
    p.setColor(QPalette::Light, QColor(0x48, 0x48, 0x48));
    p.setColor(QPalette::Link, QColor(0x4e, 0xa1, 0xff));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return p;
}

class SettingsWindowTest : public ApplicationTest {
protected:
    SettingsWindowTest() : shortcuts(std::make_unique<NoGrabber>())
    {
        shortcuts.define(QString::fromLatin1(ShortcutService::openMenuBarViewName),
                         ShortcutService::defaultOpenMenuBarViewShortcut());
        realm = openTestRealm();
        realm->write([&] {
            realm->add(makeDevice(QStringLiteral("speakers"), QStringLiteral("Desk Speakers"), false, true, kNoPriority, 0));
            realm->add(makeDevice(QStringLiteral("headset"), QStringLiteral("USB Headset"), true, true, 0, 1));
            AudioDevice hdmi = makeDevice(QStringLiteral("hdmi"), QStringLiteral("HDMI Display"), false, true, kNoPriority, 2);
            hdmi.isOutputVisible = false;
            realm->add(hdmi);
            realm->add(makeDevice(QStringLiteral("mic"), QStringLiteral("Built-in Microphone"), true, false, 1, kNoPriority));
        });
    }

    std::unique_ptr<SettingsView> makeWindow()
    {
        GeneralSettingsServices general{&shortcuts,
                                        LaunchAtLogin(QStringLiteral("/usr/bin/tavimor"), testsupport::makeTempDir()),
                                        QUrl::fromLocalFile(QStringLiteral("/nonexistent/log.txt")),
                                        [](SaveLocationHandler handler) { handler(std::nullopt); },
                                        {}};
        DeviceSettingsServices devices{realm.get(), [] {}, [](const QStringList&) {}};
        return std::make_unique<SettingsView>(updater, std::move(general), std::move(devices));
    }

    FakeUpdater updater{true, false};
    GlobalShortcuts shortcuts;
    std::unique_ptr<Realm> realm;
};

TEST_F(SettingsWindowTest, RemembersTheTabForTheRun)
{
    auto window = makeWindow();
    EXPECT_EQ(window->tabs()->currentIndex(), 0); // General first
    EXPECT_EQ(window->tabs()->tabText(0), QStringLiteral("General"));
    EXPECT_EQ(window->tabs()->tabText(1), QStringLiteral("Devices"));
    EXPECT_EQ(window->tabs()->tabText(2), QStringLiteral("About"));

    window->tabs()->setCurrentIndex(1);
    EXPECT_EQ(SettingsState::shared().activeTab(), SettingsTab::device);
    window.reset(); // closed
    window = makeWindow();
    window->present();
    EXPECT_EQ(window->tabs()->currentIndex(), 1);
    EXPECT_TRUE(window->isVisible());

    SettingsState::shared().setActiveTab(SettingsTab::general);
    EXPECT_EQ(window->tabs()->currentIndex(), 0);
}

TEST_F(SettingsWindowTest, Is375WideAndAsTallAsItsContent)
{
    auto window = makeWindow();
    window->present();
    testsupport::spinEventLoop(20);
    EXPECT_EQ(window->width(), 375);
    EXPECT_EQ(window->tabs()->width(), 335);
    EXPECT_EQ(window->height(), window->sizeHint().height());
}

TEST_F(SettingsWindowTest, AboutShowsNameVersionAndUpdateCheck)
{
    auto window = makeWindow();
    AboutSettingsView* about = window->aboutTab();
    EXPECT_EQ(about->versionText()->text(), QStringLiteral("Version 1.0.0"));
    EXPECT_EQ(about->checkForUpdatesButton()->text(), QStringLiteral("Check for Updates…"));
    about->checkForUpdatesButton()->click();
    EXPECT_EQ(updater.checks, 1);
}

// Pictures for a person to look at; the test fails only when one cannot be written.
TEST_F(SettingsWindowTest, PicturesOfTheThreeTabsLightAndDark)
{
    const QString folder = QStringLiteral(TAVIMOR_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette light = QApplication::style()->standardPalette();
    struct Appearance {
        const char* name;
        QPalette palette;
    };
    for (const Appearance& appearance : {Appearance{"light", light}, Appearance{"dark", darkPalette()}}) {
        QApplication::setPalette(appearance.palette);
        auto window = makeWindow();
        window->present();
        for (int tab = 0; tab < 3; ++tab) {
            window->tabs()->setCurrentIndex(tab);
            testsupport::spinEventLoop(30);
            const QString path = QStringLiteral("%1/settings-%2-%3.png")
                                     .arg(folder, window->tabs()->tabText(tab).toLower(), QString::fromLatin1(appearance.name));
            EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
        }
    }
    QApplication::setPalette(light);
    SettingsState::shared().setActiveTab(SettingsTab::general);
}

} // namespace
