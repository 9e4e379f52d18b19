#pragma once
// The menu-bar window's pieces on a manager of their own over the simulated audio system,
// in an offscreen QApplication.

#include "app/DeviceRow.h"
#include "app/MenuBarController.h"
#include "app/StatusBarView.h"
#include "tests/engine/EngineFixture.h"

#include <memory>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace apptest {

// The QApplication of the test program (created by its main).
void ensureGuiApplication();

// Gives the offscreen display of this test program these screens (the first is the primary).
// Call it during static initialisation, before main creates the application.
bool useOffscreenScreens(std::initializer_list<QRect> screens);

QPalette lightPalette();
QPalette darkPalette();

// The contrast ratio of two colours (1 to 21), from their relative luminance.
double contrast(QColor a, QColor b);
// How many pixels of the picture stand out from the background by at least that ratio.
int pixelsStandingOut(const QImage& picture, QColor background, double ratio);

class MenuTest : public enginetest::EngineTest {
protected:
    MenuTest();
    ~MenuTest() override;

    // Starts the manager, lets its first cycle run and builds the controller and the window content.
    void start();
    void setShowDisconnectedDevices(bool show);
    // After a change of the simulated devices: the engine's update, as the watcher would ask.
    void refreshDevices();
    // Stores this output order in one transaction, as the settings' device table does.
    void storeOutputOrder(const QStringList& uids);

    std::vector<DeviceRow*> rows(DeviceType type) const;
    QStringList labels(DeviceType type) const;
    DeviceRow* row(DeviceType type, const QString& label) const;
    // The digits shown on the rows of a list, "-" for none.
    QStringList numbers(DeviceType type) const;

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void click(QWidget* widget);
    void hover(QWidget* widget, bool inside);

    std::unique_ptr<MenuBarController> controller_;
    std::unique_ptr<StatusBarView> view_;
    int settingsOpened_ = 0;
    int quitRequests_ = 0;
};

} // namespace apptest
