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
//    update cycle makes dozens of these reads.

#include "bench/pulse/DefaultSinkWatch.h"
#include "platform/audio/PulseAudioServerBackend.h"
#include "tests/pulse/EngineOnPulse.h"
#include "tests/support/PrivateAudioServer.h"
#include "tests/support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <memory>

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
