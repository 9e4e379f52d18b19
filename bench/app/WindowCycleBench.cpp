// One update cycle of the engine with the menu-bar window open, at 10, 100 and 500 devices,
// beside the same cycle with the window closed (the anchor). Every device is listed by the
// simulated audio system and stored; a cycle commits once per device and publishes the
// defaults, and it is over when the events it left (the publications, the window's redraw,
// layout and paint) have been handled. Runs on the offscreen display.
#include "app/MenuBarController.h"
#include "app/MenuBarWindow.h"
#include "app/StatusBarView.h"
#include "engine/AudioDeviceManager.h"
#include "platform/audio/AudioHardware.h"
#include "platform/audio/SimulatedAudioSystem.h"
#include "store/ApplicationIdentity.h"
#include "store/Realm.h"
#include "store/RealmService.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

QTemporaryDir& workFolder()
{
    static QTemporaryDir folder;
    return folder;
}

QString nth(const char* prefix, int i)
{
    return QString::fromLatin1(prefix) + QString::number(i);
}

// The events a cycle leaves behind: its publications one turn later, then the redraw they
// ask for, the layout and the paint.
void handleLeftEvents()
{
    for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents();
}

class WindowSetup {
public:
    explicit WindowSetup(int devices)
    {
        system_ = std::make_shared<audio::SimulatedAudioSystem>();
        audio::setAudioHardwareBackend(system_);
        RealmConfiguration configuration;
        configuration.fileURL = workFolder().filePath(QStringLiteral("bench-%1.realm").arg(devices));
        QFile::remove(configuration.fileURL);
        configuration.schemaVersion = kSchemaVersion;
        realm_ = Realm::open(configuration);
        for (int i = 0; i < devices; ++i) {
            const std::vector<std::uint32_t> input = i % 2 == 0 ? std::vector<std::uint32_t>{1} : std::vector<std::uint32_t>{};
            system_->addDevice({nth("device-uid-", i).toStdString(), nth("Device ", i).toStdString(), input, {2}, true});
        }
        manager_ = std::make_unique<AudioDeviceManager>(*realm_);
        // The initialiser's armed cycle stores every device; it runs before the clock does.
        while (manager_->hasPendingUpdate()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        controller_ = std::make_unique<MenuBarController>(*manager_, *realm_);
        window_ = std::make_unique<MenuBarWindow>(
            *controller_,
            [this](QWidget* parent) { return new StatusBarView(*controller_, *manager_, *realm_, parent); },
            [] { return QRect(); });
        runCycle();
    }

    ~WindowSetup()
    {
        window_.reset();
        controller_.reset();
        manager_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        audio::setAudioHardwareBackend(nullptr);
    }

    void setOpen(bool open)
    {
        controller_->setMenuOpen(open);
        handleLeftEvents();
    }

    void runCycle()
    {
        manager_->updateAvailableDevices(false);
        manager_->updateSelectedDevices();
        handleLeftEvents();
    }

    void redraw()
    {
        static_cast<StatusBarView*>(window_->content())->refresh();
        handleLeftEvents();
    }

    Realm& realm() { return *realm_; }

private:
    std::shared_ptr<audio::SimulatedAudioSystem> system_;
    std::unique_ptr<Realm> realm_;
    std::unique_ptr<AudioDeviceManager> manager_;
    std::unique_ptr<MenuBarController> controller_;
    std::unique_ptr<MenuBarWindow> window_;
};

void cycleWithWindow(benchmark::State& state, bool open)
{
    WindowSetup setup(int(state.range(0)));
    setup.setOpen(open);
    std::int64_t commits = 0;
    QObject::connect(&setup.realm(), &Realm::didChange, [&] { ++commits; });
    for (auto _ : state) setup.runCycle();
    state.counters["commits_per_cycle"] = benchmark::Counter(double(commits), benchmark::Counter::kAvgIterations);
}

void BM_CycleWindowClosed(benchmark::State& state)
{
    cycleWithWindow(state, false);
}
BENCHMARK(BM_CycleWindowClosed)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_CycleWindowOpen(benchmark::State& state)
{
    cycleWithWindow(state, true);
}
BENCHMARK(BM_CycleWindowOpen)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

// The offscreen display says so for every window it shows: noise among the figures.
void dropOffscreenNotices(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// One redraw of the open window alone, with nothing changed: the part of an open cycle that
// the window adds.
void BM_OpenWindowRedraw(benchmark::State& state)
{
    WindowSetup setup(int(state.range(0)));
    setup.setOpen(true);
    for (auto _ : state) setup.redraw();
}
BENCHMARK(BM_OpenWindowRedraw)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Private folders, so the log and settings of the person running this stay untouched.
    for (const char* sub : {"data", "config"}) QDir(workFolder().path()).mkpath(QString::fromLatin1(sub));
    ::setenv("XDG_DATA_HOME", qPrintable(workFolder().filePath(QStringLiteral("data"))), 1);
    ::setenv("XDG_CONFIG_HOME", qPrintable(workFolder().filePath(QStringLiteral("config"))), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler(dropOffscreenNotices);
    QApplication app(argc, argv);
    setApplicationIdentity();
    benchmark::Initialize(&argc, argv);
    // The cycle's log lines are echoed to standard output; the figures go to standard error.
    std::freopen("/dev/null", "w", stdout);
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
