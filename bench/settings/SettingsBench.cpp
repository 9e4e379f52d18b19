// The Devices tab's cost as lists grow: a visibility change (a commit that renders the tab
// again without rebuilding the table), a reorder (log entry, one transaction, a render that
// rebuilds the rows), and reading an update feed.
#include "app/settings/DeviceSettingsView.h"
#include "platform/updates/UpdateFeed.h"
#include "store/RealmService.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

QTemporaryDir& workFolder()
{
    static QTemporaryDir folder;
    return folder;
}

struct DeviceTab {
    std::unique_ptr<Realm> realm;
    std::unique_ptr<DeviceSettingsView> view;
    QStringList uids;

    explicit DeviceTab(int devices)
    {
        RealmConfiguration configuration;
        configuration.fileURL = workFolder().path() + QStringLiteral("/bench-%1.realm").arg(devices);
        QFile::remove(configuration.fileURL);
        configuration.schemaVersion = kSchemaVersion;
        realm = Realm::open(configuration);
        realm->write([&] {
            for (int i = 0; i < devices; ++i) {
                AudioDevice device;
                device.uid = QStringLiteral("device-%1").arg(i);
                device.label = QStringLiteral("Device %1").arg(i);
                device.hasOutput = true;
                device.outputPriority = i;
                realm->add(device);
                uids << device.uid;
            }
        });
        view = std::make_unique<DeviceSettingsView>(DeviceSettingsServices{realm.get(), [] {}, [](const QStringList&) { return true; }});
    }
};

void BM_VisibilityChange(benchmark::State& state)
{
    DeviceTab tab(int(state.range(0)));
    bool visible = false;
    for (auto _ : state) {
        tab.view->setDeviceVisibility(tab.uids.first(), visible);
        visible = !visible;
    }
}
BENCHMARK(BM_VisibilityChange)->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_Reorder(benchmark::State& state)
{
    DeviceTab tab(int(state.range(0)));
    QStringList order = tab.uids;
    for (auto _ : state) {
        order.move(order.size() - 1, 0); // the last device to the top
        tab.view->moveDevices(order);
    }
}
BENCHMARK(BM_Reorder)->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_ParseFeed(benchmark::State& state)
{
    QByteArray feed = "<rss version=\"2.0\"><channel><title>Tavimor</title>";
    for (int i = 0; i < state.range(0); ++i)
        feed += "<item><title>Tavimor 1." + QByteArray::number(i) +
                ".0</title><description>Fixes and improvements</description>"
                "<enclosure url=\"https://example.com/Tavimor-1." + QByteArray::number(i) + ".0.tar.gz\"/></item>";
    feed += "</channel></rss>";
    const QUrl base(QStringLiteral("https://example.com/feed.xml"));
    for (auto _ : state) benchmark::DoNotOptimize(parseUpdateFeed(feed, base));
    state.SetBytesProcessed(state.iterations() * feed.size());
}
BENCHMARK(BM_ParseFeed)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Private folders, so the log and settings of the person running this stay untouched.
    for (const char* sub : {"data", "config"}) QDir(workFolder().path()).mkpath(QString::fromLatin1(sub));
    ::setenv("XDG_DATA_HOME", qPrintable(workFolder().path() + QStringLiteral("/data")), 1);
    ::setenv("XDG_CONFIG_HOME", qPrintable(workFolder().path() + QStringLiteral("/config")), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavimor"));
    benchmark::Initialize(&argc, argv);
    // Every reorder writes a log entry, which the log echoes to standard output; the figures
    // go to standard error instead.
    std::freopen("/dev/null", "w", stdout);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
