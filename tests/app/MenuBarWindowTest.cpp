// The popup follows MenuBarController.isMenuOpen both ways; the shortcut service opens it a
// turn later.

#include "app/MenuBarWindow.h"
#include "app/ShortcutService.h"
#include "platform/shortcut/GlobalShortcuts.h"
#include "tests/app/MenuFixture.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace {

// Keeps the last sequence grabbed for each name and answers every grab with success; press reports
// an activation synchronously.
class RecordingGrabber : public ShortcutGrabber {
public:
    ShortcutGrabResult grab(const QString& name, const QKeySequence& sequence) override
    {
        grabbed[name] = sequence;
        return ShortcutGrabResult::grabbed;
    }
    void press(const QString& name) { emit activated(name); }
    std::map<QString, QKeySequence> grabbed;
};

// Content that, like the menu-bar view, catches up with its lists only as it is shown.
class GrowingContent : public QWidget {
public:
    using QWidget::QWidget;
    // The height the content takes when shown, read only in showEvent.
    int height = 300;

protected:
    // The content changes its size only as it is shown, so a window that measures it at
    // construction would keep the earlier size.
    void showEvent(QShowEvent*) override { setFixedSize(250, height); }
};

// Each test gets a window with plain label content and an empty icon rectangle, starting closed.
class MenuBarWindowTest : public apptest::MenuTest {
protected:
    void SetUp() override
    {
        start();
        window_ = std::make_unique<MenuBarWindow>(
            *controller_, [](QWidget* parent) { return new QLabel(QStringLiteral("content"), parent); },
            [] { return QRect(); });
        controller_->setMenuOpen(false);
    }
    // The window is destroyed before the base fixture's controller, which it was built over.
    void TearDown() override { window_.reset(); }
    std::unique_ptr<MenuBarWindow> window_;
};

TEST_F(MenuBarWindowTest, WritingTheFlagOpensAndClosesTheWindow)
{
    controller_->setMenuOpen(true);
    EXPECT_TRUE(window_->isVisible());
    controller_->setMenuOpen(false);
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(MenuBarWindowTest, ClosingTheWindowByHandClearsTheFlag)
{
    controller_->setMenuOpen(true);
    window_->close(); // what a click elsewhere does to a popup
    EXPECT_FALSE(controller_->isMenuOpen());
}

TEST_F(MenuBarWindowTest, TheIconOpensAndClosesButNotRightAfterTheClickThatClosedIt)
{
    window_->toggleFromIcon();
    EXPECT_TRUE(controller_->isMenuOpen());
    window_->toggleFromIcon();
    EXPECT_FALSE(controller_->isMenuOpen());
    controller_->setMenuOpen(true);
    window_->hide(); // the press on the icon closed the popup first
    // A toggle just after the popup hid itself leaves it closed, so the click that closed it does
    // not reopen it.
    window_->toggleFromIcon();
    EXPECT_FALSE(controller_->isMenuOpen());
}

TEST_F(MenuBarWindowTest, TheWindowHangsAtTheIconAtTheSizeItIsShownWithAndStaysOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // A panel at the bottom of the screen: the window opens upwards, wholly on the screen.
    const QRect icon(screen.center().x(), screen.bottom() - 20, 20, 20);
    GrowingContent* content = nullptr;
    MenuBarWindow window(
        *controller_,
        [&content](QWidget* parent) {
            content = new GrowingContent(parent);
            content->setFixedSize(250, 100);
            return content;
        },
        [icon] { return icon; });
    // Only the local window should follow the flag from here on.
    window_.reset();

    controller_->setMenuOpen(true);
    ASSERT_TRUE(window.isVisible());
    // 300 is the height the content took in showEvent, not the 100 it had at construction.
    EXPECT_EQ(window.height(), 300);
    EXPECT_TRUE(screen.contains(window.geometry())) << window.geometry().y() << " + " << window.height();
    EXPECT_LT(window.geometry().bottom(), icon.top());

    // Rows added while it is open: it grows upwards, still above the icon.
    content->setFixedSize(250, 400);
    // Spinning the loop lets the window follow the content's new size and move up to stay above
    // the icon.
    testsupport::spinEventLoop(5);
    EXPECT_EQ(window.height(), 400);
    EXPECT_TRUE(screen.contains(window.geometry()));
    EXPECT_LT(window.geometry().bottom(), icon.top());
}

TEST_F(MenuBarWindowTest, TheShortcutOpensTheWindowInALaterTurnAndChangesNothingWhenOpen)
{
    auto grabber = std::make_unique<RecordingGrabber>();
    RecordingGrabber* keys = grabber.get();
    GlobalShortcuts shortcuts(std::move(grabber));
    ShortcutService service(*controller_, shortcuts);
    // Building the service defines the open shortcut, which grabs its default at once.
    EXPECT_EQ(keys->grabbed.at(QStringLiteral("openMenuBarView")), QKeySequence(QStringLiteral("Ctrl+Alt+R")));

    keys->press(QStringLiteral("openMenuBarView"));
    // The activation opens the window only in a later turn.
    EXPECT_FALSE(controller_->isMenuOpen());
    ASSERT_TRUE(testsupport::waitUntil([this] { return controller_->isMenuOpen(); }));
    EXPECT_TRUE(window_->isVisible());

    int changes = 0;
    // An open adds 1 and a close adds 100, so at most 1 means the second press closed nothing and
    // opened at most once more.
    QObject::connect(controller_.get(), &MenuBarController::isMenuOpenChanged, [&](bool open) { changes += open ? 1 : 100; });
    keys->press(QStringLiteral("openMenuBarView"));
    testsupport::spinEventLoop(20);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_LE(changes, 1);
}

} // namespace
