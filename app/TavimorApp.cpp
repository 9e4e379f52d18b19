#include "app/TavimorApp.h"

#include "app/InfoString.h"
#include "app/MenuBarController.h"
#include "app/ShortcutService.h"
#include "app/StartupSummary.h"
#include "platform/updates/Updater.h"
#include "store/Log.h"
#include "store/RealmService.h"
#include "store/RealmUtils.h"
#include "store/UserDefaults.h"

#include <QSettings>
#include <QUrl>

namespace {

void logStartupSummary(const Realm& realm)
{
    logItems(startupSummaryItems(realm.objects<AudioDevice>(), realm.objects<MergedUidMapping>()));
}

// Runs step once per installation: the flag is stored after it whatever step did. A flag the
// settings file cannot take is told to the user, who would otherwise see the step at every start.
void runOnce(const char* flag, const std::function<void()>& step)
{
    if (QSettings().value(QLatin1String(flag), false).toBool()) return;
    step();
    UserDefaults::shared().setValue(QLatin1String(flag), true);
}

} // namespace

TavimorApp::TavimorApp()
{
    updaterController_ = std::make_unique<UpdaterController>(true, &updaterDelegate_, &updaterDelegate_);

    globalLog().print(QStringLiteral("\n\n--- New execution v") + shortVersionString() + QStringLiteral(" ---"));
    log("init");
}

void TavimorApp::continueWithDatabase()
{
    realm_ = &RealmService::shared().realm();
    log("Realm file:", QUrl::fromLocalFile(realm_->configuration().fileURL));
    logStartupSummary(*realm_);

    runOnce(kHasInitializedAutoCheckUpdates,
            [this] { updaterController_->updater().setAutomaticallyChecksForUpdates(true); });
    runOnce(kHasInitializedCleanupDuplicateDevices, [] { RealmUtils::cleanupDuplicateDevices(); });

    audioDeviceWatcher_.setupAudioDevicesListener();
    audioDeviceWatcher_.setupDefaultInputListener();
    audioDeviceWatcher_.setupDefaultOutputListener();

    ShortcutService::shared();
}

TavimorApp::~TavimorApp() = default;

MenuBarController& TavimorApp::menuBarController() const
{
    return MenuBarController::shared();
}
