#pragma once
// The application: its initialiser is the whole start-up sequence of the process.

#include "app/TerminationSignals.h"
#include "app/UpdaterDelegate.h"
#include "engine/AudioDeviceWatcher.h"

#include <memory>

class MenuBarController;
class Realm;
class UpdaterController;

class TavimorApp {
public:
    // Runs the start-up sequence up to the database: the run header and "init". The audio
    // backend must be installed before.
    TavimorApp();
    // The rest of the sequence, from the database on; runs once, when RealmService has opened it.
    void continueWithDatabase();
    ~TavimorApp();
    TavimorApp(const TavimorApp&) = delete;
    TavimorApp& operator=(const TavimorApp&) = delete;

    Realm& realm() const { return *realm_; }
    UpdaterController& updaterController() const { return *updaterController_; }
    // The shared controller whose isMenuOpen the menu-bar window is bound to.
    MenuBarController& menuBarController() const;

private:
    AudioDeviceWatcher audioDeviceWatcher_;
    Realm* realm_ = nullptr;
    // The delegate must outlive the controller that refers to it.
    UpdaterDelegate updaterDelegate_;
    std::unique_ptr<UpdaterController> updaterController_;
    TerminationSignals terminationSignals_;
};

// The first-run flags kept in QSettings.
inline constexpr const char* kHasInitializedAutoCheckUpdates = "hasInitializedAutoCheckUpdates";
inline constexpr const char* kHasInitializedCleanupDuplicateDevices = "hasInitializedCleanupDuplicateDevices";
