#pragma once
// The content of the menu-bar window: the title, the Output and Input lists with their lock
// controls and key hints, the version line and the "Settings..." and "Quit" rows. It keeps no
// copy of device state: every change of the engine, the controller or the stored records
// redraws it, and the keyboard drives the controller. An update cycle commits once per device
// and publishes several fields; all the changes of one turn of the event loop are drawn by one
// redraw after them.

#include "engine/DeviceTypes.h"

#include <QWidget>

class AudioDeviceManager;
class DeviceList;
class LockControl;
class MenuBarController;
class MenuClickableRow;
class PointerFollower;
class Realm;
class StyledText;

class StatusBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int windowWidth = 250;
    static constexpr int defaultPadding = 13; // beside the title, the section titles and the version line

    StatusBarView(MenuBarController& menuBarController, AudioDeviceManager& audioDeviceManager, Realm& realm,
                  QWidget* parent = nullptr);

    // Redraws the lists from the stored records and the published state now (while shown).
    void refresh();
    // The bare keys of the window (Escape, "o", "i", 1-9), Ctrl+"," and Ctrl+Q; true when handled.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);
    void settingsRowAction();
    void quitApp();

    // The parts that show state: a redraw still pending is done first, so they show the state
    // as it is now.
    DeviceList* list(DeviceType type);
    LockControl* lockControl(DeviceType type);
    MenuClickableRow* settingsRow() const { return settingsRow_; }
    MenuClickableRow* quitRow() const { return quitRow_; }
    StyledText* versionLabel() const { return versionLabel_; }

signals:
    // The "Settings..." row or Ctrl+",", after the window was asked to close.
    void settingsRequested();
    // The "Quit" row or Ctrl+Q.
    void quitRequested();
    // The view was shown: the application should come to the front to take the keys.
    void shown();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeSection(DeviceType type);
    // One redraw after the changes of this turn, however many there are.
    void scheduleRefresh();
    void refreshIfPending();

    MenuBarController& menuBarController_;
    AudioDeviceManager& audioDeviceManager_;
    Realm& realm_;
    DeviceList* outputList_ = nullptr;
    DeviceList* inputList_ = nullptr;
    LockControl* outputLock_ = nullptr;
    LockControl* inputLock_ = nullptr;
    MenuClickableRow* settingsRow_ = nullptr;
    MenuClickableRow* quitRow_ = nullptr;
    StyledText* versionLabel_ = nullptr;
    PointerFollower* pointerFollower_ = nullptr;
    bool isRefreshPending_ = false;
};
