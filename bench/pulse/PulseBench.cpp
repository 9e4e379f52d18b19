// Measured against a private pulseaudio and a private PipeWire stack:
//  - latency from loading a null sink (a device known from before and ranked first) to the
//    server's default sink being that device, with Tavimor's engine on each server and, for
//    comparison, with PulseAudio's own module-switch-on-connect and with WirePlumber's own
//    restore of the default it remembers; 20 trials each. Tavimor waits its 0.1 s update
//    delay first, so its counters also give the time beyond that delay;
//  - CPU time and wake-ups (voluntary context switches) of an idle Tavimor with 10 devices
//    over 60 s, on each server;
//  - one property read through the hardware layer on the server backend, with 10 and 50
//    devices listed (the daemon's default limit of open files allows about 70 null sinks): an
//    update cycle makes dozens of these reads;
//  - the longest the main thread waits in a manual lock's default write while the departing
//    default device is held (its 0.5 s hold), and the longest stall of the main loop after it,
//    on each server, beside the 50 ms the window may stall at most;
//  - 100 null sinks loaded at once on PulseAudio, the last ranked first: until it is the
//    default, with Tavimor, with module-switch-on-connect, and beside the limit (the server's
//    time to load them, the 0.1 s update delay and one default write);
//  - the CPU time of the server process (pulseaudio, pipewire-pulse) under a churn of null
//    sinks loaded and unloaded: without another client (the anchor), with Tavimor, and with a
//    bare client that only follows the device events, in the same run, interleaved.

#include "bench/pulse/DefaultSinkWatch.h"
#include "platform/audio/PulseAudioServerBackend.h"
#include "tests/pulse/EngineOnPulse.h"
#include "tests/support/PrivateAudioServer.h"
#include "tests/support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>

using namespace pulsebench;
using namespace std::chrono_literals;
using testsupport::AudioServerKind;
using testsupport::PrivateAudioServer;

namespace {

constexpr int trials = 20;
constexpr auto idleSpan = 60s;
constexpr double updateDelayMs = 100.0;
const std::string knownSink = "known_usb";
const std::string baseSink = "base";

// The engine knowing the given output devices, best first.
std::unique_ptr<pulsetest::EngineOnPulse> tavimorKnowing(const std::vector<QString>& outputsBestFirst)
{
    std::vector<pulsetest::KnownDevice> known;
    for (const QString& uid : outputsBestFirst) known.push_back({uid, false, std::int64_t(known.size())});
    return std::make_unique<pulsetest::EngineOnPulse>(known);
}

double percentile(std::vector<double> sorted, double p)
{
    std::sort(sorted.begin(), sorted.end());
    const double at = p * double(sorted.size() - 1);
    const auto low = std::size_t(at);
    const auto high = std::min(low + 1, sorted.size() - 1);
    return sorted[low] + (sorted[high] - sorted[low]) * (at - double(low));
}

// Whether each trial makes the base sink the server's configured default first: so that the
// server does not bring the known sink back as the default by itself, when Tavimor is measured.
enum class Configured { resetToBase, leftAlone };

// Loads the known sink, measures until it is the default, unloads it and waits for the base
// sink again; trials times. delayMs: the part of the latency that is a deliberate wait.
void measureSwitchLatency(benchmark::State& state, DefaultSinkWatch& watch, Configured configured,
                          double delayMs = 0.0)
{
    std::vector<double> milliseconds;
    if (configured == Configured::resetToBase) watch.setDefaultSink(baseSink);
    for (auto _ : state) {
        const Clock::time_point sent = watch.loadModule("module-null-sink", "sink_name=" + knownSink);
        const auto reached = watch.waitForDefaultSink(knownSink, 5s);
        const int module = watch.loadedModule();
        if (!reached || module < 0) {
            state.SkipWithError("the known sink did not become the default");
            return;
        }
        const std::chrono::duration<double> latency = *reached - sent;
        state.SetIterationTime(latency.count());
        milliseconds.push_back(latency.count() * 1000.0);
        watch.unloadModule(module);
        if (configured == Configured::resetToBase) watch.setDefaultSink(baseSink);
        if (!watch.waitForDefaultSink(baseSink, 5s)) {
            state.SkipWithError("the base sink did not become the default again");
            return;
        }
    }
    state.counters["median_ms"] = percentile(milliseconds, 0.5);
    state.counters["p10_ms"] = percentile(milliseconds, 0.1);
    state.counters["p90_ms"] = percentile(milliseconds, 0.9);
    state.counters["min_ms"] = percentile(milliseconds, 0.0);
    state.counters["max_ms"] = percentile(milliseconds, 1.0);
    if (delayMs > 0.0) {
        state.counters["median_beyond_delay_ms"] = percentile(milliseconds, 0.5) - delayMs;
        state.counters["p90_beyond_delay_ms"] = percentile(milliseconds, 0.9) - delayMs;
    }
}

std::unique_ptr<PrivateAudioServer> startServer(benchmark::State& state, AudioServerKind kind,
                                               const std::function<QStringList(const PrivateAudioServer&)>& modules)
{
    auto server = testsupport::makePrivateAudioServer(kind);
    if (!server->start(modules(*server))) {
        state.SkipWithError("the audio server did not start");
        return nullptr;
    }
    server->useForThisProcess();
    return server;
}

QStringList baseSinkOnly(const PrivateAudioServer& server)
{
    return {server.nullSinkModule(QString::fromStdString(baseSink))};
}

void BM_TavimorSwitchLatency(benchmark::State& state, AudioServerKind kind)
{
    const auto server = startServer(state, kind, baseSinkOnly);
    if (!server) return;
    const auto tavimor = tavimorKnowing({QString::fromStdString(knownSink), QString::fromStdString(baseSink)});
    DefaultSinkWatch watch;
    if (!watch.waitForDefaultSink(baseSink, 5s)) {
        state.SkipWithError("Tavimor did not settle on the base sink");
        return;
    }
    measureSwitchLatency(state, watch, Configured::resetToBase, updateDelayMs);
}

void BM_SwitchOnConnectLatency(benchmark::State& state)
{
    const auto server = startServer(state, AudioServerKind::pulseAudio, [](const PrivateAudioServer& s) {
        return baseSinkOnly(s) << QStringLiteral("module-switch-on-connect ignore_virtual=false");
    });
    if (!server) return;
    DefaultSinkWatch watch;
    if (!watch.waitForDefaultSink(baseSink, 5s)) {
        state.SkipWithError("the server did not settle on the base sink");
        return;
    }
    measureSwitchLatency(state, watch, Configured::resetToBase);
}

// WirePlumber, told once that the known sink is the default, makes it the default again
// each time it comes back.
void BM_WirePlumberRestoreLatency(benchmark::State& state)
{
    const auto server = startServer(state, AudioServerKind::pipeWire, baseSinkOnly);
    if (!server) return;
    const int known = server->addNullSink(QString::fromStdString(knownSink));
    DefaultSinkWatch watch;
    if (known < 0 || !server->setDefaultSink(QString::fromStdString(knownSink)) ||
        !watch.waitForDefaultSink(knownSink, 5s) || !server->unloadModule(known) ||
        !watch.waitForDefaultSink(baseSink, 5s)) {
        state.SkipWithError("WirePlumber did not take the known sink as its default");
        return;
    }
    measureSwitchLatency(state, watch, Configured::leftAlone);
}

double cpuSeconds(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_IdleWithTenDevices(benchmark::State& state, AudioServerKind kind)
{
    const auto server = startServer(state, kind, [](const PrivateAudioServer& s) {
        QStringList modules;
        for (int i = 0; i < 5; ++i)
            modules << s.nullSinkModule(QStringLiteral("out%1").arg(i)) << s.nullSourceModule(QStringLiteral("in%1").arg(i));
        return modules;
    });
    if (!server) return;
    const auto tavimor = tavimorKnowing({QStringLiteral("out0"), QStringLiteral("out1"), QStringLiteral("out2"),
                                         QStringLiteral("out3"), QStringLiteral("out4")});
    {
        DefaultSinkWatch watch; // gone before the measure, so only Tavimor's threads count
        if (!watch.waitForDefaultSink("out0", 5s)) {
            state.SkipWithError("Tavimor did not settle");
            return;
        }
    }
    testsupport::spinEventLoop(1000); // the last cycle's notifications land first

    for (auto _ : state) {
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        QEventLoop idle;
        QTimer::singleShot(idleSpan, &idle, &QEventLoop::quit);
        idle.exec();
        getrusage(RUSAGE_SELF, &after);
        state.SetIterationTime(std::chrono::duration<double>(idleSpan).count());
        state.counters["cpu_ms"] = (cpuSeconds(after) - cpuSeconds(before)) * 1000.0;
        state.counters["wakeups"] = double(after.ru_nvcsw - before.ru_nvcsw);
        state.counters["preemptions"] = double(after.ru_nivcsw - before.ru_nivcsw);
    }
}

std::uint32_t listedDeviceCount()
{
    const AudioObjectPropertyAddress devices{kAudioHardwarePropertyDevices};
    std::uint32_t size = 0;
    if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &devices, 0, nullptr, &size) != noErr) return 0;
    return size / sizeof(AudioObjectID);
}

// The UID read of the last listed device, as the engine makes it for every device of a cycle.
void BM_PropertyRead(benchmark::State& state)
{
    const auto devices = std::uint32_t(state.range(0));
    const auto server = startServer(state, AudioServerKind::pulseAudio, [devices](const PrivateAudioServer& s) {
        QStringList modules;
        for (std::uint32_t i = 0; i < devices; ++i) modules << s.nullSinkModule(QStringLiteral("out%1").arg(i));
        return modules;
    });
    if (!server) return;
    audio::setAudioHardwareBackend(audio::createPulseAudioBackend());
    if (!testsupport::waitUntil([devices] { return listedDeviceCount() == devices; }, 10000)) {
        state.SkipWithError("the backend did not list the devices");
        audio::setAudioHardwareBackend(nullptr);
        return;
    }
    const AudioObjectPropertyAddress devicesAddress{kAudioHardwarePropertyDevices};
    std::vector<AudioObjectID> ids(devices);
    std::uint32_t size = devices * sizeof(AudioObjectID);
    AudioObjectGetPropertyData(kAudioObjectSystemObject, &devicesAddress, 0, nullptr, &size, ids.data());

    const AudioObjectPropertyAddress uidAddress{kAudioDevicePropertyDeviceUID};
    for (auto _ : state) {
        AudioStringRef uid = nullptr;
        std::uint32_t uidSize = sizeof(uid);
        if (AudioObjectGetPropertyData(ids.back(), &uidAddress, 0, nullptr, &uidSize, &uid) != noErr) {
            state.SkipWithError("the UID read failed");
            break;
        }
        AudioStringRelease(uid);
    }
    audio::setAudioHardwareBackend(nullptr);
}

// Runs the Qt event loop for the span; the longest gap between two 5 ms ticks, in ms.
double longestStallWhileSpinning(std::chrono::milliseconds span)
{
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    ticker.start(5);
    QEventLoop spin;
    QTimer::singleShot(span, &spin, &QEventLoop::quit);
    spin.exec();
    return double(std::max(longest, sinceTick.elapsed()));
}

// The default device leaves and, within the layer's 0.5 s hold of it, the user locks another
// one: the lock's write cannot be seen applied before the hold runs out.
void BM_LockWriteUnderHold(benchmark::State& state, AudioServerKind kind)
{
    const auto server = startServer(state, kind, [](const PrivateAudioServer& s) {
        return QStringList{s.nullSinkModule(QStringLiteral("tv_out")), s.nullSinkModule(QStringLiteral("usb_out"))};
    });
    if (!server) return;
    int desk = server->addNullSink(QStringLiteral("desk_out"));
    const auto tavimor = tavimorKnowing({QStringLiteral("desk_out"), QStringLiteral("tv_out"), QStringLiteral("usb_out")});
    AudioDeviceManager& manager = tavimor->manager();
    DefaultSinkWatch watch;
    std::vector<double> waits, stalls;
    for (auto _ : state) {
        if (desk < 0 || !watch.waitForDefaultSink("desk_out", 10s)) {
            state.SkipWithError("Tavimor did not settle on desk_out");
            return;
        }
        testsupport::spinEventLoop(300);
        const AudioObjectID usb = manager.deviceIdForUid(QStringLiteral("usb_out"));
        server->unloadModule(desk);
        testsupport::waitUntil([&] { return server->sinkIndex(QStringLiteral("desk_out")) < 0; }, 5000);
        QElapsedTimer call;
        call.start();
        manager.lockDevice(DeviceType::output, usb);
        const double waited = double(call.nsecsElapsed()) / 1e6;
        state.SetIterationTime(waited / 1000.0);
        waits.push_back(waited);
        stalls.push_back(longestStallWhileSpinning(800ms));
        if (!watch.waitForDefaultSink("usb_out", 5s)) {
            state.SkipWithError("the lock did not take");
            return;
        }
        manager.unlockDevice(DeviceType::output);
        desk = server->addNullSink(QStringLiteral("desk_out"));
    }
    state.counters["longest_wait_ms"] = percentile(waits, 1.0);
    state.counters["median_wait_ms"] = percentile(waits, 0.5);
    state.counters["longest_stall_ms"] = percentile(stalls, 1.0);
    state.counters["bound_ms"] = 50;
}

constexpr int burstSize = 100;
const std::string burstBest = "burst_099"; // loaded last, ranked first

std::vector<std::string> burstArguments()
{
    std::vector<std::string> arguments;
    for (int i = 0; i < burstSize; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "sink_name=burst_%03d", i);
        arguments.emplace_back(name);
    }
    return arguments;
}

// A pulseaudio allowed the open files of 100 null sinks and more, with the base sink and the
// given modules.
std::unique_ptr<PrivateAudioServer> startRoomyPulseAudio(benchmark::State& state, const QStringList& more = {})
{
    auto server = testsupport::makePrivateAudioServer(AudioServerKind::pulseAudio);
    const QString config = server->folder() + QStringLiteral("/home/.config/pulse");
    QDir().mkpath(config);
    QFile daemon(config + QStringLiteral("/daemon.conf"));
    if (!daemon.open(QIODevice::WriteOnly) || daemon.write("rlimit-nofile = 4096\n") < 0) {
        state.SkipWithError("cannot write daemon.conf");
        return nullptr;
    }
    daemon.close();
    if (!server->start(baseSinkOnly(*server) + more)) {
        state.SkipWithError("the audio server did not start");
        return nullptr;
    }
    server->useForThisProcess();
    return server;
}

// Loads the burst, measures until its best sink is the default, unloads it again.
void measureBurst(benchmark::State& state, DefaultSinkWatch& watch, double delayOfLimitMs)
{
    std::vector<double> latencies, loadTimes, writes;
    for (auto _ : state) {
        watch.setDefaultSink(baseSink);
        if (!watch.waitForDefaultSink(baseSink, 5s)) {
            state.SkipWithError("the base sink did not become the default");
            return;
        }
        testsupport::spinEventLoop(300);
        const Clock::time_point sent = watch.sendLoads("module-null-sink", burstArguments());
        const auto reached = watch.waitForDefaultSink(burstBest, 10s);
        const DefaultSinkWatch::LoadedBatch batch = watch.loadedBatch();
        if (!reached || std::count(batch.modules.begin(), batch.modules.end(), -1) > 0) {
            state.SkipWithError("the burst did not load, or its best sink did not become the default");
            return;
        }
        const std::chrono::duration<double> latency = *reached - sent;
        state.SetIterationTime(latency.count());
        latencies.push_back(latency.count() * 1000.0);
        loadTimes.push_back(std::chrono::duration<double, std::milli>(batch.lastAnswered - sent).count());
        watch.unloadModules(batch.modules);
        testsupport::spinEventLoop(500);
        // One default write, answered: the last part of the limit.
        const Clock::time_point write = Clock::now();
        watch.setDefaultSink(baseSink);
        writes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - write).count());
    }
    state.counters["median_ms"] = percentile(latencies, 0.5);
    state.counters["p90_ms"] = percentile(latencies, 0.9);
    state.counters["load_ms"] = percentile(loadTimes, 0.5);
    if (delayOfLimitMs > 0.0) {
        const double limit = percentile(loadTimes, 0.5) + delayOfLimitMs + percentile(writes, 0.5);
        state.counters["limit_ms"] = limit;
        state.counters["median_to_limit"] = percentile(latencies, 0.5) / limit;
    }
}

void BM_BurstOf100Sinks_Tavimor(benchmark::State& state)
{
    const auto server = startRoomyPulseAudio(state);
    if (!server) return;
    std::vector<QString> known{QString::fromStdString(burstBest)};
    for (int i = 0; i + 1 < burstSize; ++i) known.push_back(QStringLiteral("burst_%1").arg(i, 3, 10, QLatin1Char('0')));
    known.push_back(QString::fromStdString(baseSink));
    const auto tavimor = tavimorKnowing(known);
    DefaultSinkWatch watch;
    if (!watch.waitForDefaultSink(baseSink, 5s)) {
        state.SkipWithError("Tavimor did not settle on the base sink");
        return;
    }
    measureBurst(state, watch, updateDelayMs);
}

void BM_BurstOf100Sinks_SwitchOnConnect(benchmark::State& state)
{
    const auto server = startRoomyPulseAudio(state, {QStringLiteral("module-switch-on-connect ignore_virtual=false")});
    if (!server) return;
    DefaultSinkWatch watch;
    measureBurst(state, watch, 0.0);
}

// The CPU time a process has spent, all its threads (those ended too), in ms: read from
// the process's CPU-time clock, exact to the nanosecond. /proc's utime and stime count 10 ms
// ticks, too coarse for the short churns below.
double processCpuMs(qint64 pid)
{
    clockid_t clock{};
    timespec spent{};
    if (clock_getcpuclockid(pid_t(pid), &clock) != 0 || clock_gettime(clock, &spent) != 0) return 0.0;
    return double(spent.tv_sec) * 1000.0 + double(spent.tv_nsec) / 1e6;
}

// Null sinks loaded and unloaded one after the other, each living 20 ms, 20 ms apart; the
// server's CPU time meanwhile.
double serverCpuUnderChurn(const PrivateAudioServer& server, DefaultSinkWatch& churner)
{
    constexpr int rounds = 50;
    testsupport::spinEventLoop(300);
    const double before = processCpuMs(server.pulseServerProcessId());
    for (int round = 0; round < rounds; ++round) {
        churner.loadModule("module-null-sink", "sink_name=churn");
        const int module = churner.loadedModule();
        testsupport::spinEventLoop(20);
        if (module >= 0) churner.unloadModule(module);
        testsupport::spinEventLoop(20);
    }
    testsupport::spinEventLoop(300); // the last requests are answered
    return processCpuMs(server.pulseServerProcessId()) - before;
}

enum class ChurnClient { none, tavimor, bareFollower };

// One churn with the given client connected besides the client that churns.
std::optional<double> churnWith(benchmark::State& state, const PrivateAudioServer& server, ChurnClient client)
{
    std::unique_ptr<pulsetest::EngineOnPulse> tavimor;
    if (client == ChurnClient::tavimor) tavimor = tavimorKnowing({QString::fromStdString(baseSink)});
    DefaultSinkWatch churner;
    if (client == ChurnClient::tavimor && !churner.waitForDefaultSink(baseSink, 5s)) {
        state.SkipWithError("Tavimor did not settle");
        return std::nullopt;
    }
    std::unique_ptr<DefaultSinkWatch> follower;
    if (client == ChurnClient::bareFollower) {
        follower = std::make_unique<DefaultSinkWatch>();
        follower->followDeviceEvents();
    }
    return serverCpuUnderChurn(server, churner);
}

// The server's CPU under churn without another client (the anchor), with Tavimor, and with a
// bare client that follows the same device events on its own connection and asks nothing
// (what following the devices costs any client), in the same run. The machine's speed drifts
// by tens of percent from one second to the next here, so each repetition is a short churn
// (50 rounds, about 2.5 s) of each of the three, in an order that rotates, and gives the
// ratios of the two clients to its own anchor; the counters are their medians and their
// spread (lowest, highest) over many repetitions.
void BM_ServerCpuUnderChurn(benchmark::State& state, AudioServerKind kind)
{
    const auto server = startServer(state, kind, baseSinkOnly);
    if (!server) return;
    constexpr ChurnClient order[] = {ChurnClient::none, ChurnClient::tavimor, ChurnClient::bareFollower};
    std::vector<double> without, with, bare, ratios, bareRatios;
    int repetition = 0;
    for (auto _ : state) {
        std::map<ChurnClient, double> cpu;
        for (int i = 0; i < 3; ++i) {
            const ChurnClient client = order[(repetition + i) % 3];
            const auto spent = churnWith(state, *server, client);
            if (!spent) return;
            cpu[client] = *spent;
        }
        ++repetition;
        without.push_back(cpu[ChurnClient::none]);
        with.push_back(cpu[ChurnClient::tavimor]);
        bare.push_back(cpu[ChurnClient::bareFollower]);
        const double anchor = std::max(without.back(), 1.0);
        ratios.push_back(with.back() / anchor);
        bareRatios.push_back(bare.back() / anchor);
        state.SetIterationTime(1.0);
    }
    state.counters["anchor_no_client_ms"] = percentile(without, 0.5);
    state.counters["with_tavimor_ms"] = percentile(with, 0.5);
    state.counters["bare_follower_ms"] = percentile(bare, 0.5);
    state.counters["tavimor_to_anchor"] = percentile(ratios, 0.5);
    state.counters["tavimor_to_anchor_p25"] = percentile(ratios, 0.25);
    state.counters["tavimor_to_anchor_p75"] = percentile(ratios, 0.75);
    state.counters["tavimor_to_anchor_lowest"] = percentile(ratios, 0.0);
    state.counters["tavimor_to_anchor_highest"] = percentile(ratios, 1.0);
    state.counters["bare_to_anchor"] = percentile(bareRatios, 0.5);
    state.counters["bare_to_anchor_p25"] = percentile(bareRatios, 0.25);
    state.counters["bare_to_anchor_p75"] = percentile(bareRatios, 0.75);
    // The wanted bound, beside what Tavimor costs beyond the bare follower.
    state.counters["target_ratio"] = 1.2;
    state.counters["tavimor_to_bare"] = percentile(with, 0.5) / std::max(percentile(bare, 0.5), 1.0);
}

BENCHMARK_CAPTURE(BM_TavimorSwitchLatency, PulseAudio, AudioServerKind::pulseAudio)
    ->Iterations(trials)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchOnConnectLatency)->Iterations(trials)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TavimorSwitchLatency, PipeWire, AudioServerKind::pipeWire)
    ->Iterations(trials)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WirePlumberRestoreLatency)->Iterations(trials)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IdleWithTenDevices, PulseAudio, AudioServerKind::pulseAudio)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleWithTenDevices, PipeWire, AudioServerKind::pipeWire)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PropertyRead)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LockWriteUnderHold, PulseAudio, AudioServerKind::pulseAudio)
    ->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LockWriteUnderHold, PipeWire, AudioServerKind::pipeWire)
    ->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BurstOf100Sinks_Tavimor)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BurstOf100Sinks_SwitchOnConnect)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ServerCpuUnderChurn, PulseAudio, AudioServerKind::pulseAudio)
    ->Iterations(24)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ServerCpuUnderChurn, PipeWire, AudioServerKind::pipeWire)
    ->Iterations(24)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    testsupport::ensureCoreApplication();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
