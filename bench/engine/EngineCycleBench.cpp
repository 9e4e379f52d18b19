// One update cycle of the engine over the simulated audio system: 10 listed devices and a
// growing number of stored ones (the 10-stored cycle is the anchor of the others); one cycle
// that meets a burst of 200 devices it has never seen; and the longest the main thread is
// kept from its events by the armed cycles while another connection holds the database,
// beside the same with the database free. Reports the time per cycle and the commits per cycle.
#include "engine/AudioDeviceManager.h"
#include "store/ApplicationIdentity.h"
#include "platform/audio/SimulatedAudioSystem.h"
#include "store/Realm.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr int listedDevices = 10;

QString nth(const char* prefix, int i)
{
    return QString::fromLatin1(prefix) + QString::number(i);
}

// A database holding `stored` devices, the first `listedDevices` of which the system lists.
class CycleSetup {
public:
    explicit CycleSetup(int stored)
    {
        system_ = std::make_shared<audio::SimulatedAudioSystem>();
        audio::setAudioHardwareBackend(system_);
        RealmConfiguration configuration;
        configuration.fileURL = folder_.filePath(QStringLiteral("default.realm"));
        configuration.schemaVersion = 4;
        realm_ = Realm::open(configuration);

        realm_->write([&] {
            for (int i = 0; i < stored; ++i) {
                AudioDevice device;
                device.uid = nth("device-uid-", i);
                device.label = nth("Device ", i);
                device.hasInput = i % 2 == 0;
                device.hasOutput = true;
                device.isInputVisible = device.hasInput;
                device.inputPriority = device.hasInput ? i / 2 : kNoPriority;
                device.outputPriority = i;
                realm_->add(device);
            }
        });
        for (int i = 0; i < listedDevices && i < stored; ++i) {
            const std::vector<std::uint32_t> input = i % 2 == 0 ? std::vector<std::uint32_t>{1} : std::vector<std::uint32_t>{};
            system_->addDevice({nth("device-uid-", i).toStdString(), nth("Device ", i).toStdString(), input, {2}, true});
        }
        manager_ = std::make_unique<AudioDeviceManager>(*realm_);
        // Let the initialiser's armed cycle run now, not inside the measured loop; it reaches the
        // steady state: every listed device stored and connected, the defaults set.
        while (manager_->hasPendingUpdate()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        runCycle();
    }

    ~CycleSetup() { audio::setAudioHardwareBackend(nullptr); }

    void runCycle()
    {
        manager_->updateAvailableDevices(false);
        manager_->updateSelectedDevices();
        manager_->refreshUiSelectedInput();
        manager_->refreshUiSelectedOutput();
        QCoreApplication::processEvents(); // the publications, one turn later
    }

    Realm& realm() { return *realm_; }
    AudioDeviceManager& manager() { return *manager_; }
    audio::SimulatedAudioSystem& system() { return *system_; }

private:
    QTemporaryDir folder_;
    std::shared_ptr<audio::SimulatedAudioSystem> system_;
    std::unique_ptr<Realm> realm_;
    std::unique_ptr<AudioDeviceManager> manager_;
};

void BM_UpdateCycle(benchmark::State& state)
{
    CycleSetup setup(int(state.range(0)));
    std::int64_t commits = 0;
    QObject::connect(&setup.realm(), &Realm::didChange, [&] { ++commits; });
    for (auto _ : state) setup.runCycle();
    state.counters["commits_per_cycle"] = benchmark::Counter(double(commits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UpdateCycle)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The cycle after `burst` devices appeared at once (a dock, a server restart with many
// virtual devices), over 10 stored and listed ones: every one of them becomes a new record.
void BM_NewDeviceBurst(benchmark::State& state)
{
    const int burst = int(state.range(0));
    std::int64_t commits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto setup = std::make_unique<CycleSetup>(listedDevices);
        for (int i = 0; i < burst; ++i) {
            const std::vector<std::uint32_t> input = i % 3 == 0 ? std::vector<std::uint32_t>{2} : std::vector<std::uint32_t>{};
            setup->system().addDevice({nth("burst-uid-", i).toStdString(), nth("Burst ", i).toStdString(), input, {2}, true});
        }
        QCoreApplication::processEvents(); // the list-change notifications, before the clock runs
        QObject::connect(&setup->realm(), &Realm::didChange, [&] { ++commits; });
        state.ResumeTiming();
        setup->runCycle();
        state.PauseTiming();
        setup.reset();
        state.ResumeTiming();
    }
    state.counters["commits_per_cycle"] = benchmark::Counter(double(commits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NewDeviceBurst)->Arg(200)->Iterations(5)->Unit(benchmark::kMillisecond);

// Another connection holding the write lock of the database for as long as it lives.
class WriteLockHolder {
public:
    explicit WriteLockHolder(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &connection_, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(connection_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    ~WriteLockHolder()
    {
        sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(connection_);
    }
    WriteLockHolder(const WriteLockHolder&) = delete;
    WriteLockHolder& operator=(const WriteLockHolder&) = delete;

private:
    sqlite3* connection_ = nullptr;
};

// For four seconds a cycle is requested every 250 ms, as device changes would, and the event
// loop runs; the reported time is its longest turn, the longest the main thread was kept from
// its events. Argument 0: the database is free (the anchor); 1: another connection holds its
// write lock throughout, so every cycle finds it held and is tried again later.
void BM_LongestMainThreadTurn(benchmark::State& state)
{
    const bool held = state.range(0) != 0;
    std::int64_t turns = 0;
    for (auto _ : state) {
        CycleSetup setup(listedDevices);
        std::optional<WriteLockHolder> holder;
        if (held) holder.emplace(setup.realm().configuration().fileURL);
        qint64 longest = 0;
        QElapsedTimer window;
        window.start();
        qint64 nextRequest = 0;
        while (window.elapsed() < 4000) {
            if (window.elapsed() >= nextRequest) {
                setup.manager().scheduleUpdateState();
                nextRequest += 250;
            }
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            longest = std::max(longest, turn.nsecsElapsed());
            ++turns;
            QThread::usleep(200);
        }
        state.SetIterationTime(double(longest) / 1e9);
    }
    state.counters["turns"] = benchmark::Counter(double(turns), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LongestMainThreadTurn)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Keep the log and settings of the runs away from the user's own.
    static QTemporaryDir home;
    ::setenv("XDG_DATA_HOME", qPrintable(home.filePath(QStringLiteral("data"))), 1);
    ::setenv("XDG_CONFIG_HOME", qPrintable(home.filePath(QStringLiteral("config"))), 1);
    QCoreApplication app(argc, argv);
    setApplicationIdentity();

    // Every log line is echoed to standard output; send that to /dev/null and the report
    // to the original standard output.
    const int report = ::dup(STDOUT_FILENO);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO);
    ::close(devNull);
    std::ofstream reportStream("/proc/self/fd/" + std::to_string(report));

    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&reportStream);
    reporter.SetErrorStream(&reportStream);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
