// The settings window: the remembered tab, its width, and pictures of the three tabs.
#include "app/ShortcutService.h"
#include "platform/shortcut/GlobalShortcuts.h"
#include "app/StyledText.h"
#include "app/settings/AboutSettingsView.h"
#include "app/MenuAccessibility.h"
#include "app/settings/SettingsView.h"
#include "app/settings/ShortcutRecorder.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QStyleFactory>
#include <QPushButton>
#include <QTabWidget>

#include <QAccessible>

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

// Reports every global shortcut as grabbed without asking the desktop, so defining the menu-bar
// shortcut succeeds in a headless run.
class NoGrabber : public ShortcutGrabber {
public:
    ShortcutGrabResult grab(const QString&, const QKeySequence&) override { return ShortcutGrabResult::grabbed; }
};

// Derives from ApplicationTest, whose private WithApplication base makes the QApplication before
// shortcuts and realm are constructed.
class SettingsWindowTest : public ApplicationTest {
protected:
    SettingsWindowTest() : shortcuts(std::make_unique<NoGrabber>())
    {
        // Defined before any window is built, so the General tab's shortcut recorder has a
        // shortcut to show.
        shortcuts.define(QString::fromLatin1(ShortcutService::openMenuBarViewName),
                         ShortcutService::defaultOpenMenuBarViewShortcut());
        realm = openTestRealm();
        // All four devices are added in one write transaction; the third has isOutputVisible
        // cleared, so the Devices tab gets a hidden row among visible ones.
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
        // The save-location handler answers at once with no location; the members left as {} take
        // their defaults.
        GeneralSettingsServices general{&shortcuts,
                                        LaunchAtLogin(QStringLiteral("/usr/bin/tavimor"), testsupport::makeTempDir()),
                                        QUrl::fromLocalFile(QStringLiteral("/nonexistent/log.txt")),
                                        [](const QString&, SaveLocationHandler handler) { handler(std::nullopt); },
                                        {},
                                        QStringLiteral("feedback@tavimor.test"),
                                        {}};
        // Stub services: a callback that does nothing and one that accepts any list of names.
        DeviceSettingsServices devices{realm.get(), [] {}, [](const QStringList&) { return true; }};
        return std::make_unique<SettingsView>(updater, std::move(general), std::move(devices));
    }

    FakeUpdater updater{true, false};
    GlobalShortcuts shortcuts;
    std::unique_ptr<Realm> realm;
};

// A screen reader announces a window by its role: a plain widget would be a nameless filler.
TEST_F(SettingsWindowTest, IsAWindowToAssistiveTechnologies)
{
    installMenuAccessibility();
    auto window = makeWindow();
    window->present();
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(window.get());
    EXPECT_EQ(node->role(), QAccessible::Window);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Tavimor Settings"));
    // The accessible parent is the application object, so assistive technologies see the window as
    // top-level.
    EXPECT_EQ(node->parent()->object(), qApp);
}

TEST_F(SettingsWindowTest, RemembersTheTabForTheRun)
{
    auto window = makeWindow();
    EXPECT_EQ(window->tabs()->currentIndex(), 0); // General first
    EXPECT_EQ(window->tabs()->tabText(0), QStringLiteral("General"));
    EXPECT_EQ(window->tabs()->tabText(1), QStringLiteral("Devices"));
    EXPECT_EQ(window->tabs()->tabText(2), QStringLiteral("About"));

    window->tabs()->setCurrentIndex(1);
    // Changing the tab writes straight into the process-wide SettingsState, which outlives the
    // window; that is how the next window opens on Devices.
    EXPECT_EQ(SettingsState::shared().activeTab(), SettingsTab::device);
    window.reset(); // closed
    window = makeWindow();
    window->present();
    EXPECT_EQ(window->tabs()->currentIndex(), 1);
    EXPECT_TRUE(window->isVisible());

    // The state also drives an open window's tab the other way; resetting it here leaves later
    // tests starting on General.
    SettingsState::shared().setActiveTab(SettingsTab::general);
    EXPECT_EQ(window->tabs()->currentIndex(), 0);
}

TEST_F(SettingsWindowTest, Is375WideAndAsTallAsItsContent)
{
    auto window = makeWindow();
    window->present();
    // Lets pending layout requests run before the sizes are read.
    testsupport::spinEventLoop(20);
    EXPECT_EQ(window->width(), 375);
    // 375 − 335 leaves 40 pixels of the window's width for the margins around the tabs.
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
    // The button reaches the updater's checkForUpdates, which FakeUpdater counts instead of
    // contacting anything.
    EXPECT_EQ(updater.checks, 1);
}

TEST_F(SettingsWindowTest, CheckButtonsShowARunningCheck)
{
    auto window = makeWindow();
    QPushButton* about = window->aboutTab()->checkForUpdatesButton();
    QPushButton* general = window->generalTab()->checkForUpdatesButton();
    // Both tabs follow the one updater's checking state, so a single switch updates both buttons.
    updater.setCheckingForTest(true);
    for (QPushButton* button : {about, general}) {
        EXPECT_EQ(button->text(), QStringLiteral("Checking for Updates…"));
        EXPECT_FALSE(button->isEnabled());
    }
    updater.setCheckingForTest(false);
    EXPECT_EQ(about->text(), QStringLiteral("Check for Updates…"));
    // The idle labels differ between the tabs although the busy label is shared.
    EXPECT_EQ(general->text(), QStringLiteral("Check for Updates Now"));
    EXPECT_TRUE(about->isEnabled() && general->isEnabled());
}

TEST_F(SettingsWindowTest, EscapeAndCtrlWCloseTheWindowUnlessAFieldTakesEscape)
{
    auto window = makeWindow();
    window->present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The window has to be active first, or the key press never reaches its close handling.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());

    window->present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());

    // A recording shortcut field ends its recording; the window stays.
    window->present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The field has focus, so Escape is offered to the recorder first and ends its recording
    // instead of closing the window.
    QWidget* field = window->generalTab()->shortcutRecorder()->editor();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());

    // The device table first clears its selection, then lets Escape close the window.
    window->tabs()->setCurrentIndex(1);
    DeselectOnEscTableView* table = window->deviceTab()->deviceTable();
    table->setFocus();
    // A selected row makes the first Escape only clear the selection; the second one, with nothing
    // selected, closes the window.
    table->selectRow(0);
    QTest::keyClick(table, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(table->selectionModel()->hasSelection());
    QTest::keyClick(table, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    // The tab was switched to Devices above; resetting the shared state keeps later tests from
    // opening there.
    SettingsState::shared().setActiveTab(SettingsTab::general);
}

// Whether a widget that shows text has room for all of it.
bool showsItsWholeText(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        // Wrapped labels grow downward, so they are judged by height at their current width;
        // unwrapped labels by width against their size hint.
        if (label->wordWrap()) return label->height() >= label->heightForWidth(label->width());
        return label->width() >= label->sizeHint().width();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->width() >= edit->fontMetrics().horizontalAdvance(edit->text()) + 8;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text().isEmpty() || button->width() >= button->sizeHint().width();
    if (qobject_cast<const StyledText*>(widget)) return widget->width() >= widget->sizeHint().width();
    // Any other widget shows no text this check covers, so it passes.
    return true;
}

TEST_F(SettingsWindowTest, EveryLabelFitsAt10_12And14Points)
{
    const QFont original = QApplication::font();
    for (const int points : {10, 12, 14}) {
        SCOPED_TRACE(points);
        QFont font = original;
        font.setPointSize(points);
        // Set before the window is made, so it lays itself out at this size.
        QApplication::setFont(font);
        auto window = makeWindow();
        window->present();
        for (int tab = 0; tab < 3; ++tab) {
            SCOPED_TRACE(tab);
            window->tabs()->setCurrentIndex(tab);
            testsupport::spinEventLoop(20);
            // A tab bar narrower than its hint would elide or scroll its tab titles.
            EXPECT_GE(window->tabs()->tabBar()->width(), window->tabs()->tabBar()->sizeHint().width());
            QWidget* page = window->tabs()->currentWidget();
            for (const QWidget* widget : page->findChildren<QWidget*>()) {
                // Widgets hidden on the page may have no size at all and would fail the fit check
                // for no reason.
                if (!widget->isVisibleTo(page)) continue;
                EXPECT_TRUE(showsItsWholeText(widget)) << widget->metaObject()->className() << " "
                                                       << widget->width() << " wide";
            }
            if (tab == 1) {
                const QHeaderView* header = window->deviceTab()->deviceTable()->horizontalHeader();
                // Only the first two header sections are compared with their hints.
                for (int section = 0; section < 2; ++section)
                    EXPECT_GE(header->sectionSize(section), header->sectionSizeHint(section)) << section;
            }
        }
        // The window may grow past 375 at larger fonts, never shrink below it.
        EXPECT_GE(window->width(), 375);
    }
    // The application font and tab are shared with later tests, so both are put back.
    QApplication::setFont(original);
    SettingsState::shared().setActiveTab(SettingsTab::general);
}

// Pictures for a person to look at; the test fails only when one cannot be written.
TEST_F(SettingsWindowTest, PicturesOfTheThreeTabsLightAndDarkAtTwoFontSizes)
{
    // The folder comes from a macro defined at build time; mkpath creates it when it is missing.
    const QString folder = QStringLiteral(TAVIMOR_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Fusion makes the pictures independent of the desktop's own style, and its standard palette
    // serves as the light appearance.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette light = QApplication::style()->standardPalette();
    const QFont original = QApplication::font();
    QFont large = original;
    large.setPointSize(14);
    struct Appearance {
        const char* name;
        QPalette palette;
    };
    struct FontChoice {
        const char* suffix;
        QFont font;
    };
    for (const Appearance& appearance : {Appearance{"light", light}, Appearance{"dark", darkPalette()}}) {
        // An empty suffix marks the default font and "-14pt" the large one.
        for (const FontChoice& choice : {FontChoice{"", original}, FontChoice{"-14pt", large}}) {
            // Palette and font are set before the window is built, so it is laid out and drawn
            // with them.
            QApplication::setPalette(appearance.palette);
            QApplication::setFont(choice.font);
            auto window = makeWindow();
            window->present();
            for (int tab = 0; tab < 3; ++tab) {
                window->tabs()->setCurrentIndex(tab);
                if (tab == 1) window->deviceTab()->deviceTable()->selectRow(1); // a selected row's switch too
                testsupport::spinEventLoop(30);
                // For example, the Devices tab in dark at 14 points is saved as
                // settings-devices-dark-14pt.png in the folder.
                const QString path = QStringLiteral("%1/settings-%2-%3%4.png")
                                         .arg(folder, window->tabs()->tabText(tab).toLower(),
                                              QString::fromLatin1(appearance.name), QString::fromLatin1(choice.suffix));
                // grab draws the widget into a pixmap without reading the screen, so this works
                // offscreen.
                EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
            }
        }
    }
    // Restores the light palette and font that later tests expect.
    QApplication::setPalette(light);
    QApplication::setFont(original);
    SettingsState::shared().setActiveTab(SettingsTab::general);
}

} // namespace
