#include "app/Application.h"

#include "app/ApplicationScenes.h"
#include "app/CommandLine.h"
#include "app/InstanceGuard.h"
#include "app/MenuAccessibility.h"
#include "app/ShortcutService.h"
#include "app/TavimorApp.h"
#include "platform/audio/AudioHardware.h"
#include "platform/audio/AudioLog.h"
#include "platform/desktop/Alerts.h"
#include "store/ApplicationIdentity.h"
#include "store/Log.h"
#include "store/RealmService.h"
#include "store/UserDefaults.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

// With no display at all Qt would abort; run headless instead.
void chooseHeadlessWithoutDisplay()
{
    const bool hasDisplay = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    if (!hasDisplay && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

QStringList commandLineArguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

void identifyApplication()
{
    setApplicationIdentity();
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVIMOR_VERSION));
    // The windows' Wayland app_id: the compositor finds the desktop entry (name, icon) by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("tavimor"));
}

int runApplication(int argc, char* argv[], const std::function<void(ApplicationScenes&)>& onStarted)
{
    // Nothing has been touched yet, not even a display: a question or a mistyped option ends
    // the process here, also where the display cannot be reached.
    identifyApplication();
    if (const std::optional<int> status = answerCommandLine(commandLineArguments(argc, argv))) return *status;
    chooseHeadlessWithoutDisplay();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    // A second start ends here, before it touches the log, the database or the audio server.
    InstanceGuard instanceGuard;
    if (instanceGuard.anotherInstanceRuns()) {
        instanceGuard.handOverToRunningInstance();
        return EXIT_SUCCESS;
    }

    const auto showAlert = [](AlertStyle style, const QString& messageText, const QString& informativeText) {
        AlertRequest request;
        request.style = style;
        request.messageText = messageText;
        request.informativeText = informativeText;
        runModalAlert(request);
    };
    setCriticalAlertHandler([showAlert](const QString& messageText, const QString& informativeText) {
        showAlert(AlertStyle::critical, messageText, informativeText);
    });
    // Shown on a later turn of the event loop: the write that failed may be part of an
    // operation (a lock) that must finish before a modal alert runs the loop.
    UserDefaults::shared().setFailureHandler([showAlert](const QString& messageText, const QString& informativeText) {
        QTimer::singleShot(0, [showAlert, messageText, informativeText] {
            showAlert(AlertStyle::warning, messageText, informativeText);
        });
    });
    // The audio layer does not know the log: its lines ("[AUDIO] - ...") come through this sink.
    audio::setLogSink([](const QString& line) { log(line); });
    audio::setAudioHardwareBackend(audio::createBackendFromEnvironment());

    installMenuAccessibility();
    TavimorApp tavimor;
    std::unique_ptr<ApplicationScenes> scenes;
    // A later start is answered from here on, also while the database is waited for; the
    // window it asks for opens once there is one.
    bool menuRequested = false;
    instanceGuard.serve([&scenes, &menuRequested] {
        if (scenes) ShortcutService::shared().openMenu();
        else menuRequested = true;
    });
    // A database another program holds is waited for in the event loop, so the start goes on
    // from there; a free one is opened at once.
    RealmService::shared().openWhenFree([&] {
        tavimor.continueWithDatabase();
        scenes = std::make_unique<ApplicationScenes>(tavimor);
        if (onStarted) onStarted(*scenes);
        if (menuRequested) ShortcutService::shared().openMenu();
    });
    const int status = QApplication::exec();
    // The audio server's thread posts its notifications to the application object: stop it
    // while that object still exists, not after it in the static teardown.
    audio::setAudioHardwareBackend(nullptr);
    // What the settings file could not take during the run gets a last chance.
    UserDefaults::shared().flushPending();
    return status;
}
