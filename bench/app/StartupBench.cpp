// Each iteration starts a fresh application process (this program with --startup-child) in
// empty XDG folders over the simulated audio system, and times it from the spawn until the
// tray icon is shown (docked in a tray when one exists, else created). The child then grows
// the simulated system to ten devices in all, lets the engine take them in and reports its
// resident memory. A second benchmark times a start while one already runs: it hands over to
// the running one and ends.

#include "app/Application.h"
#include "app/ApplicationScenes.h"
#include "platform/audio/AudioHardware.h"
#include "platform/audio/SimulatedAudioSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kDevices = 10;

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

void say(const char* what, long value)
{
    std::printf("BENCH %s %ld\n", what, value);
    std::fflush(stdout);
}

// Devices the hardware layer lists now.
int listedDevices()
{
    const AudioObjectPropertyAddress devices{kAudioHardwarePropertyDevices};
    std::uint32_t size = 0;
    if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &devices, 0, nullptr, &size) != 0) return 0;
    return int(size / sizeof(AudioObjectID));
}

// Grows the simulated system to ten devices, lets the engine take them in, reports the memory.
void reportMemoryWithTenDevices(QObject* context)
{
    auto sim = std::dynamic_pointer_cast<audio::SimulatedAudioSystem>(audio::audioHardwareBackend());
    for (int i = 0; sim && listedDevices() < kDevices; ++i) {
        const std::string uid = "bench-device-" + std::to_string(i);
        sim->addDevice({uid, "Bench Device " + std::to_string(i), {2},
                        i % 2 ? std::vector<std::uint32_t>{2} : std::vector<std::uint32_t>{}});
    }
    QTimer::singleShot(1000, context, [] { say("rss-kb", residentKilobytes()); });
}

// Called once the windows exist. With a tray the icon counts as shown once it is docked;
// without one there is nothing to dock into, so it counts as shown at once.
void reportWhenShown(ApplicationScenes& scenes)
{
    QSystemTrayIcon* tray = scenes.trayIcon();
    if (!tray || !QSystemTrayIcon::isSystemTrayAvailable()) {
        say("shown-without-tray", 0);
        reportMemoryWithTenDevices(&scenes);
        return;
    }
    auto* poll = new QTimer(&scenes);
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    QObject::connect(poll, &QTimer::timeout, &scenes, [&scenes, tray, poll, waited] {
        const bool docked = tray->geometry().isValid();
        if (!docked && waited->elapsed() < 3000) return;
        poll->stop();
        // A tray that never takes the icon gives no time at all rather than a made-up one.
        say(docked ? "shown" : "not-docked", 0);
        if (docked) reportMemoryWithTenDevices(&scenes);
    });
    poll->start(1);
}

struct ChildResult {
    double shownSeconds = 0;
    long rssKilobytes = 0;
    bool docked = false;
};

// Empty data, config and (private) runtime folders in home, over the simulated audio system.
QProcessEnvironment environmentIn(const QTemporaryDir& home)
{
    for (const char* sub : {"data", "config", "runtime"}) QDir(home.path()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("TAVIMOR_AUDIO_BACKEND"), QStringLiteral("simulated"));
    return environment;
}

ChildResult runChild(const QString& program)
{
    QTemporaryDir home;
    QProcess child;
    child.setProcessEnvironment(environmentIn(home));
    ChildResult result;
    QElapsedTimer clock;
    clock.start();
    child.start(program, {QStringLiteral("--startup-child")});
    QByteArray pending;
    bool notDocked = false;
    while (result.rssKilobytes == 0 && !notDocked && child.waitForReadyRead(20'000)) {
        pending += child.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.startsWith("BENCH shown")) {
                result.shownSeconds = double(clock.nsecsElapsed()) / 1e9;
                result.docked = line == "BENCH shown 0";
            } else if (line.startsWith("BENCH not-docked")) {
                notDocked = true;
            } else if (line.startsWith("BENCH rss-kb ")) {
                result.rssKilobytes = line.mid(13).toLong();
            }
        }
    }
    child.terminate();
    child.waitForFinished(10'000);
    return result;
}

void BM_StartupUntilTrayIconShown(benchmark::State& state)
{
    const QString program = QCoreApplication::applicationFilePath();
    ChildResult last;
    for (auto _ : state) {
        last = runChild(program);
        if (last.shownSeconds <= 0) {
            state.SkipWithError("the application did not start, or the tray never took its icon");
            return;
        }
        state.SetIterationTime(last.shownSeconds);
    }
    state.counters["rss_MB_10_devices"] = double(last.rssKilobytes) / 1024.0;
    state.counters["tray_docked"] = last.docked ? 1 : 0;
}
BENCHMARK(BM_StartupUntilTrayIconShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A start while Tavimor already runs in the same folders: from the spawn until the process
// has ended, having asked the running one to open its window.
void BM_SecondStartUntilItEnds(benchmark::State& state)
{
    const QString program = QCoreApplication::applicationFilePath();
    QTemporaryDir home;
    const QProcessEnvironment environment = environmentIn(home);
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(program, {QStringLiteral("--startup-child")});
    QByteArray output;
    while (!output.contains("BENCH ") && first.waitForReadyRead(20'000)) output += first.readAllStandardOutput();
    if (!output.contains("BENCH ")) {
        state.SkipWithError("the first instance did not start");
        return;
    }
    for (auto _ : state) {
        QProcess second;
        second.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        second.start(program, {QStringLiteral("--startup-child")});
        if (!second.waitForFinished(10'000) || second.exitCode() != 0 ||
            !second.readAllStandardOutput().startsWith("Tavimor is already running")) {
            state.SkipWithError("the second start did not end as a second start");
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        first.readAllStandardOutput(); // keep the first one's echo from filling its pipe
    }
    first.terminate();
    first.waitForFinished(10'000);
}
BENCHMARK(BM_SecondStartUntilItEnds)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--startup-child") == 0) {
        // The application echoes its log to standard output; only BENCH lines matter here.
        return runApplication(1, argv, reportWhenShown);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
