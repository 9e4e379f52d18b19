/*
 * Shared groundwork for the menu tests, plus the test program's own main. MenuTest starts the
 * device manager, lets it settle, then builds a MenuBarController and a StatusBarView over it and
 * opens the menu, so every test begins with a shown, laid-out window. Its helpers find rows by
 * label, read row labels and numbers, and send keys, clicks and hover events to the view. The
 * palette and contrast helpers give tests fixed light and dark colours to draw and measure
 * against. main sets up the platform plugin, the QApplication and the application identity before
 * any test runs, and deletes the screen file once the display has read it.
 */
#include "tests/app/MenuFixture.h"
#include "store/ApplicationIdentity.h"

#include "app/DeviceList.h"
#include "app/MenuClickableRow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QEnterEvent>
#include <QSettings>
#include <QTest>

#include <cmath>

namespace apptest {

void ensureGuiApplication()
{
    // main() below creates it; this only checks that it is there.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) ADD_FAILURE() << "no QApplication";
}

namespace {
const char* const kScreensFileVariable = "TAVIMOR_TEST_SCREENS_FILE";
}

// Writes the given screens as a JSON file in the temp folder, named by process id, and points the
// offscreen platform at it; each screen is named screen-N with 96 dpi and a pixel ratio of 1. It
// has effect only before the QApplication is made, since the platform is read then.
bool useOffscreenScreens(std::initializer_list<QRect> screens)
{
    QJsonArray list;
    int index = 0;
    for (const QRect& screen : screens)
        list.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("screen-%1").arg(++index)},
                                {QStringLiteral("x"), screen.x()},
                                {QStringLiteral("y"), screen.y()},
                                {QStringLiteral("width"), screen.width()},
                                {QStringLiteral("height"), screen.height()},
                                {QStringLiteral("logicalDpi"), 96},
                                {QStringLiteral("logicalBaseDpi"), 96},
                                {QStringLiteral("dpr"), 1}});
    const QString path = QDir::temp().filePath(
        QStringLiteral("tavimor-test-screens-%1.json").arg(QCoreApplication::applicationPid()));
    QFile file(path);
    // When the file cannot be opened, no environment variable is set.
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("screens"), list}}).toJson());
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + path.toUtf8());
    // The path is kept in a second variable so main can delete the file once the screens are read.
    qputenv(kScreensFileVariable, path.toUtf8());
    return true;
}

QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    // The text is black at 217 of 255 alpha, on a light grey window.
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0, 217));
    return palette;
}

// The relative-luminance contrast ratio, from 1 for equal colours up to 21 for black on white ((1
// + 0.05) / (0 + 0.05)); alpha is not taken into account, so a translucent colour counts as
// opaque.
double contrast(QColor a, QColor b)
{
    const auto luminance = [](QColor color) {
        const auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Counts the pixels whose contrast with the background is at least the ratio, looking at every
// pixel of the picture.
int pixelsStandingOut(const QImage& picture, QColor background, double ratio)
{
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (contrast(picture.pixelColor(x, y), background) >= ratio) ++count;
    return count;
}

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(40, 40, 42));
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255, 217));
    return palette;
}

MenuTest::MenuTest()
{
    // Starts each test with the default for showing disconnected devices.
    QSettings().remove(QStringLiteral("showDisconnectedDevices"));
}

MenuTest::~MenuTest()
{
    // The view goes first as it was built over the controller; posted deletions are then run so no
    // deferred object outlives the fixture.
    view_.reset();
    controller_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void MenuTest::start()
{
    startManager();
    // The manager settles before the controller is built over it.
    settle();
    controller_ = std::make_unique<MenuBarController>(*manager_, *realm_);
    view_ = std::make_unique<StatusBarView>(*controller_, *manager_, *realm_);
    QObject::connect(view_.get(), &StatusBarView::settingsRequested, [this] { ++settingsOpened_; });
    QObject::connect(view_.get(), &StatusBarView::quitRequested, [this] { ++quitRequests_; });
    view_->setPalette(lightPalette());
    view_->show();
    controller_->setMenuOpen(true);
    // The menu is opened and the loop spun so the lists are laid out before the test starts.
    testsupport::spinEventLoop(5);
}

void MenuTest::setShowDisconnectedDevices(bool show)
{
    QSettings().setValue(QStringLiteral("showDisconnectedDevices"), show);
    // The view is refreshed so the changed setting shows in its lists.
    view_->refresh();
}

void MenuTest::refreshDevices()
{
    // Makes the manager read the devices again, then settles so the change has been applied.
    manager_->scheduleUpdateState(false);
    settle();
}

void MenuTest::storeOutputOrder(const QStringList& uids)
{
    // One write for all devices; each uid takes its index as output priority, and every uid must
    // name a stored device.
    realm_->write([&] {
        for (int priority = 0; priority < uids.size(); ++priority) {
            AudioDevice device = *realm_->object<AudioDevice>(uids[priority]);
            device.outputPriority = priority;
            realm_->update(device);
        }
    });
}

std::vector<DeviceRow*> MenuTest::rows(DeviceType type) const
{
    return view_->list(type)->rows();
}

QStringList MenuTest::labels(DeviceType type) const
{
    QStringList found;
    for (DeviceRow* deviceRow : rows(type)) found << deviceRow->device().label;
    return found;
}

DeviceRow* MenuTest::row(DeviceType type, const QString& label) const
{
    for (DeviceRow* deviceRow : rows(type))
        if (deviceRow->device().label == label) return deviceRow;
    // The test is marked failed and null returned; a caller that uses the result goes on with a
    // null row.
    ADD_FAILURE() << "no row " << label.toStdString();
    return nullptr;
}

QStringList MenuTest::numbers(DeviceType type) const
{
    QStringList found;
    for (DeviceRow* deviceRow : rows(type))
        found << deviceRow->clickableRow()->commandHint().value_or(QStringLiteral("-"));
    return found;
}

void MenuTest::press(int key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(view_.get(), Qt::Key(key), modifiers);
}

void MenuTest::click(QWidget* widget)
{
    // The click lands 2 pixels in and halfway down the widget.
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(2, widget->height() / 2));
}

void MenuTest::hover(QWidget* widget, bool inside)
{
    if (inside) {
        const QPointF point(2, 2);
        QEnterEvent event(point, point, widget->mapToGlobal(point));
        QApplication::sendEvent(widget, &event);
    } else {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }
}

} // namespace apptest

// The widgets need a QApplication, created before any test and gone before static teardown.
int main(int argc, char* argv[])
{
    // Google Test reads its own options from the arguments before the QApplication sees them.
    testing::InitGoogleTest(&argc, argv);
    // Test discovery runs this program without the test environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::useTestFolders();
    QApplication app(argc, argv);
    // The display has read its screens.
    if (qEnvironmentVariableIsSet(apptest::kScreensFileVariable))
        QFile::remove(qEnvironmentVariable(apptest::kScreensFileVariable));
    // The identity is set once here, after the QApplication exists and before any test runs.
    setApplicationIdentity();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    return RUN_ALL_TESTS();
}
