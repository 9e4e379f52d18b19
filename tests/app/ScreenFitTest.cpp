// The menu-bar window on short screens: never taller than the screen it opens on; the lists
// give way and scroll while the title and the footer stay. This program's display has a
// 1024 x 768 screen and, to its right, a 640 x 400 one.

#include "app/DeviceList.h"
#include "app/MenuBarWindow.h"
#include "app/MenuClickableRow.h"
#include "app/StyledText.h"
#include "tests/app/MenuFixture.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>

namespace {

const bool kScreens = apptest::useOffscreenScreens({QRect(0, 0, 1024, 768), QRect(1024, 0, 640, 400)});

using enginetest::mono;
using enginetest::none;
using enginetest::stereo;

class ScreenFitTest : public apptest::MenuTest {
protected:
    void addDevices(int outputs, int inputs)
    {
        for (int n = 1; n <= outputs; ++n)
            addDevice("out-" + std::to_string(n), "Output device " + std::to_string(n), none, stereo);
        for (int n = 1; n <= inputs; ++n)
            addDevice("in-" + std::to_string(n), "Input device " + std::to_string(n), mono, none);
    }

    // The application's window with the real content, hanging from an icon at this place.
    void openAt(QRect icon)
    {
        start();
        view_.reset();
        window_ = std::make_unique<MenuBarWindow>(
            *controller_,
            [this](QWidget* parent) {
                return content_ = new StatusBarView(*controller_, *manager_, *realm_, parent);
            },
            [icon] { return icon; });
        window_->setPalette(apptest::lightPalette());
        controller_->setMenuOpen(false);
        controller_->setMenuOpen(true);
        testsupport::spinEventLoop(20);
        ASSERT_TRUE(window_->isVisible());
    }

    QScreen* screen(int index) const { return QGuiApplication::screens().value(index); }

    QRect globalRect(QWidget* widget) const { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

    // Title, both section titles and the footer rows are wholly inside the window.
    void expectHeaderAndFooterShown() const
    {
        const QRect window = window_->geometry();
        EXPECT_TRUE(window.contains(globalRect(content_->quitRow()))) << "Quit at " << globalRect(content_->quitRow()).y();
        EXPECT_TRUE(window.contains(globalRect(content_->settingsRow())));
        EXPECT_TRUE(window.contains(globalRect(content_->versionLabel())));
        for (DeviceType type : {DeviceType::output, DeviceType::input})
            EXPECT_GE(content_->list(type)->height(), MenuClickableRow::rowHeight);
    }

    void saveWindow(const char* name) const
    {
        QDir().mkpath(QStringLiteral(TAVIMOR_SCREENSHOT_DIR));
        const QString path = QStringLiteral(TAVIMOR_SCREENSHOT_DIR "/") + QLatin1String(name) + QStringLiteral(".png");
        EXPECT_TRUE(window_->grab().save(path)) << path.toStdString();
    }

    void TearDown() override
    {
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<MenuBarWindow> window_;
    StatusBarView* content_ = nullptr;
};

TEST_F(ScreenFitTest, TheDisplayHasTheScreensOfThisProgram)
{
    ASSERT_TRUE(kScreens);
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    EXPECT_EQ(screen(0)->availableGeometry(), QRect(0, 0, 1024, 768));
    EXPECT_EQ(screen(1)->availableGeometry(), QRect(1024, 0, 640, 400));
}

// 15 outputs and 14 inputs: two full lists of 300 and the rest do not fit 768 pixels.
TEST_F(ScreenFitTest, TheTallestWindowFitsA768PixelScreenWithItsListsScrolling)
{
    addDevices(15, 14);
    const QRect icon(990, 0, 24, 24); // a tray at the top right, reserving no space
    openAt(icon);
    const QRect available = screen(0)->availableGeometry();
    EXPECT_LE(window_->height(), available.height());
    EXPECT_TRUE(available.contains(window_->geometry())) << window_->geometry().y() << " + " << window_->height();
    EXPECT_FALSE(window_->geometry().intersects(icon));
    expectHeaderAndFooterShown();
    for (DeviceType type : {DeviceType::output, DeviceType::input}) {
        EXPECT_LE(content_->list(type)->height(), DeviceList::maximumListHeight);
        EXPECT_GT(content_->list(type)->verticalScrollBar()->maximum(), 0);
    }
    EXPECT_EQ(window_->width(), 250);
    saveWindow("menu-tallest-on-768");
}

TEST_F(ScreenFitTest, ADozenDevicesOnAShortScreenScrollAndKeepTitleAndFooter)
{
    addDevices(12, 12);
    const QRect available = screen(1)->availableGeometry();
    const QRect icon(available.right() - 30, available.bottom() - 24, 24, 24); // a panel at the bottom
    openAt(icon);
    EXPECT_LE(window_->height(), available.height());
    EXPECT_TRUE(available.contains(window_->geometry())) << window_->geometry().y() << " + " << window_->height();
    EXPECT_FALSE(window_->geometry().intersects(icon));
    expectHeaderAndFooterShown();
    for (DeviceType type : {DeviceType::output, DeviceType::input})
        EXPECT_GT(content_->list(type)->verticalScrollBar()->maximum(), 0);
    saveWindow("menu-dozen-on-400");

    // Scrolled to the end, the last device can be reached.
    DeviceList* outputs = content_->list(DeviceType::output);
    outputs->verticalScrollBar()->setValue(outputs->verticalScrollBar()->maximum());
    const DeviceRow* last = outputs->rows().back();
    const QRect lastRow(last->mapTo(outputs->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(outputs->viewport()->rect().contains(lastRow));
}

TEST_F(ScreenFitTest, AWindowThatFitsKeepsItsNaturalHeight)
{
    addDevices(3, 2);
    openAt(QRect(990, 0, 24, 24));
    EXPECT_EQ(content_->list(DeviceType::output)->height(), 3 * MenuClickableRow::rowHeight);
    EXPECT_EQ(content_->list(DeviceType::input)->height(), 2 * MenuClickableRow::rowHeight);
    EXPECT_EQ(content_->list(DeviceType::output)->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(window_->height(), content_->sizeHint().height());
}

} // namespace
