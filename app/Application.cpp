#include "app/Application.h"

#include "app/ApplicationScenes.h"
#include "app/ShortcutService.h"
#include "app/TavimorApp.h"
#include "platform/audio/AudioHardware.h"
#include "platform/desktop/Alerts.h"
#include "platform/desktop/SingleInstance.h"
#include "store/ApplicationIdentity.h"
#include "store/Log.h"
#include "store/RealmService.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// With no display at all Qt would abort; run headless instead.
void chooseHeadlessWithoutDisplay()
{
    const bool hasDisplay = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    if (!hasDisplay && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// How long a second start waits for the running instance's answer; it ends within a second.
constexpr int kOpenWindowRequestTimeoutMs = 700;

// One Tavimor per user: the first start holds the lock and answers later starts.
class InstanceGuard {
public:
    // Listens at once when it holds the lock: a later start that comes while this one is
    // still starting up is answered as soon as the main loop runs.
    InstanceGuard() : folder_(single_instance::prepareFolder())
    {
        if (folder_.path) lock_ = std::make_unique<single_instance::InstanceLock>(*folder_.path);
        if (lock_ && lock_->isHeld()) server_ = std::make_unique<single_instance::InstanceServer>(*folder_.path);
    }

    bool anotherInstanceRuns() const { return lock_ && !lock_->isHeld() && lock_->problem().isEmpty(); }

    // Asks the running instance for its window and says so on standard output.
    void handOverToRunningInstance() const
    {
        const bool opened = single_instance::requestOpenWindow(*folder_.path, kOpenWindowRequestTimeoutMs);
        std::fputs(opened ? "Tavimor is already running; its menu-bar window has been opened.\n"
                          : "Tavimor is already running.\n",
                   stdout);
        std::fflush(stdout);
    }

    // Answers later starts (openWindow runs on the main thread for each), or logs why it
    // cannot.
    void serve(const std::function<void()>& openWindow)
    {
        if (!server_) {
            log(QStringLiteral("⚠️ A second start of Tavimor cannot be recognised: ") +
                (folder_.path ? lock_->problem() : folder_.problem));
            return;
        }
        if (!server_->isListening()) {
            log(QStringLiteral("⚠️ A second start of Tavimor cannot reach this one: ") + server_->errorString());
            return;
        }
        QObject::connect(server_.get(), &single_instance::InstanceServer::openWindowRequested, [openWindow] {
            log(QStringLiteral("INFO - Tavimor was started again: opening the menu-bar window"));
            openWindow();
        });
    }

private:
    single_instance::Folder folder_;
    std::unique_ptr<single_instance::InstanceLock> lock_;
    std::unique_ptr<single_instance::InstanceServer> server_;
};

} // namespace

int runApplication(int argc, char* argv[], const std::function<void(ApplicationScenes&)>& onStarted)
{
    chooseHeadlessWithoutDisplay();
    QApplication application(argc, argv);
    setApplicationIdentity();
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVIMOR_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);

    // A second start ends here, before it touches the log, the database or the audio server.
    InstanceGuard instanceGuard;
    if (instanceGuard.anotherInstanceRuns()) {
        instanceGuard.handOverToRunningInstance();
        return EXIT_SUCCESS;
    }

    setCriticalAlertHandler([](const QString& messageText, const QString& informativeText) {
        runModalAlert({AlertStyle::critical, messageText, informativeText, {QStringLiteral("OK")}});
    });
    audio::setAudioHardwareBackend(audio::createBackendFromEnvironment());

    TavimorApp tavimor;
    ApplicationScenes scenes(tavimor);
    instanceGuard.serve([] { ShortcutService::shared().openMenu(); });
    if (onStarted) onStarted(scenes);
    const int status = QApplication::exec();
    // The audio server's thread posts its notifications to the application object: stop it
    // while that object still exists, not after it in the static teardown.
    audio::setAudioHardwareBackend(nullptr);
    return status;
}
