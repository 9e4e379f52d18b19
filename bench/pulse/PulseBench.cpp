// Measured against a private pulseaudio:
//  - latency from loading a null sink (a device known from before and ranked first) to the
//    server's default sink being that device, with Tavimor's engine and, for comparison,
//    with PulseAudio's own module-switch-on-connect; 20 trials each;
//  - CPU time of an idle Tavimor with 10 devices over 60 s.

#include "bench/pulse/DefaultSinkWatch.h"
#include "tests/pulse/EngineOnPulse.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <memory>

using namespace pulsebench;
using namespace std::chrono_literals;

namespace {

constexpr int trials = 20;
constexpr auto idleSpan = 60s;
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

// Loads the known sink, measures until it is the default, unloads it and waits for the base
// sink again; trials times.
void measureSwitchLatency(benchmark::State& state, DefaultSinkWatch& watch)
{
    std::vector<double> milliseconds;
    watch.setDefaultSink(baseSink);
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
        watch.setDefaultSink(baseSink);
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
}

bool startServer(benchmark::State& state, testsupport::PrivatePulseServer& server, const QStringList& modules)
{
    if (!server.start(modules)) {
        state.SkipWithError("pulseaudio did not start");
        return false;
    }
    server.useForThisProcess();
    return true;
}

void BM_TavimorSwitchLatency(benchmark::State& state)
{
    testsupport::PrivatePulseServer server;
    if (!startServer(state, server, {QStringLiteral("module-null-sink sink_name=base")})) return;
    const auto tavimor = tavimorKnowing({QString::fromStdString(knownSink), QString::fromStdString(baseSink)});
    DefaultSinkWatch watch;
    if (!watch.waitForDefaultSink(baseSink, 5s)) {
        state.SkipWithError("Tavimor did not settle on the base sink");
        return;
    }
    measureSwitchLatency(state, watch);
}

void BM_SwitchOnConnectLatency(benchmark::State& state)
{
    testsupport::PrivatePulseServer server;
    if (!startServer(state, server,
                     {QStringLiteral("module-null-sink sink_name=base"),
                      QStringLiteral("module-switch-on-connect ignore_virtual=false")}))
        return;
    DefaultSinkWatch watch;
    if (!watch.waitForDefaultSink(baseSink, 5s)) {
        state.SkipWithError("the server did not settle on the base sink");
        return;
    }
    measureSwitchLatency(state, watch);
}

double cpuSeconds(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_IdleWithTenDevices(benchmark::State& state)
{
    testsupport::PrivatePulseServer server;
    QStringList modules;
    for (int i = 0; i < 5; ++i) {
        modules << QStringLiteral("module-null-sink sink_name=out%1").arg(i)
                << QStringLiteral("module-null-source source_name=in%1").arg(i);
    }
    if (!startServer(state, server, modules)) return;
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
    }
}

BENCHMARK(BM_TavimorSwitchLatency)->Iterations(trials)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchOnConnectLatency)->Iterations(trials)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleWithTenDevices)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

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
