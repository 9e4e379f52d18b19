#include "app/TavimorApp.h"

#include "app/InfoString.h"
#include "app/MenuBarController.h"
#include "app/ShortcutService.h"
#include "app/StartupSummary.h"
#include "engine/AudioDeviceManager.h"
#include "platform/desktop/Alerts.h"
#include "platform/updates/Updater.h"
#include "store/Log.h"
#include "store/RealmService.h"
#include "store/RealmUtils.h"
#include "store/UserDefaults.h"
#include "store/WriteQueue.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTimer>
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

// What waits in the write queue at quit gets a short wait for the database, then is kept for the
// next start; a written reorder reselects (guarded: a failed read must not end the program).
void finishWritesAtQuit(WriteQueue& queue)
{
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &queue, [&queue] { queue.finishAtQuit(); });
}

void reselect()
{
    try {
        AudioDeviceManager::shared().updateSelectedDevices();
    } catch (const RealmError& error) {
        log(QStringLiteral("⚠️ ERROR - failed to select the default devices: ") + error.localizedDescription());
    }
}

} // namespace

TavimorApp::TavimorApp()
{
    updaterController_ = std::make_unique<UpdaterController>(true, &updaterDelegate_, &updaterDelegate_);

    globalLog().print(QStringLiteral("\n\n--- New execution v") + shortVersionString() + QStringLiteral(" ---"));
    log("init");
    // Also while a held database is waited for at start: a logout must not wait on it.
    QObject::connect(&terminationSignals_, &TerminationSignals::received, qApp, [](int signal) {
        log(QStringLiteral("Quitting on signal ") + QString::number(signal));
        QCoreApplication::quit();
    });
}

void TavimorApp::continueWithDatabase()
{
    realm_ = &RealmService::shared().realm();
    log("Realm file:", QUrl::fromLocalFile(realm_->configuration().fileURL));
    logStartupSummary(*realm_);
    // The changes a quit could not store, written now that the database is open (or once it is free).
    realm_->writeQueue().takeKeptChanges();
    if (realm_->writeQueue().isHolding()) realm_->writeQueue().afterDrain(reselect);
    finishWritesAtQuit(realm_->writeQueue());
    // Shown on a later turn of the event loop, not amid the queue's writes.
    realm_->writeQueue().setAlertHandler([](const QString& messageText, const QString& informativeText) {
        QTimer::singleShot(0, [messageText, informativeText] {
            AlertRequest request;
            request.style = AlertStyle::warning;
            request.messageText = messageText;
            request.informativeText = informativeText;
            runModalAlert(request);
        });
    });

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
