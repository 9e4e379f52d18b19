// The store at the scale of a long-used installation: 1,000 device records.

#include "store/Realm.h"
#include "store/RealmService.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

namespace {

constexpr int kRecords = 1000;

// Keeps the default configuration, including its schema, and only points the file into the given
// temporary folder, so each benchmark works on its own file.
RealmConfiguration configurationIn(const QTemporaryDir& folder)
{
    RealmConfiguration configuration = defaultRealmConfiguration();
    configuration.fileURL = folder.filePath(QStringLiteral("default.realm"));
    return configuration;
}

std::unique_ptr<Realm> openFilled(const RealmConfiguration& configuration)
{
    std::unique_ptr<Realm> realm = Realm::open(configuration);
    // All kRecords devices go in with a single write call.
    realm->write([&] {
        for (int i = 0; i < kRecords; ++i) {
            AudioDevice d;
            d.uid = QStringLiteral("alsa_card.usb-Vendor_Device_%1-00").arg(i);
            d.label = QStringLiteral("USB Audio Device %1").arg(i);
            d.hasInput = i % 2 == 0;
            d.hasOutput = true;
            // Only even indices have an input, with falling priorities: i=0 gets 1000 and i=998
            // gets 2; odd indices get kNoPriority.
            d.inputPriority = d.hasInput ? (kRecords - i) : kNoPriority;
            // Because 7919 shares no factor with 1000, this gives each device a distinct priority
            // from 0 to 999 in shuffled order (i=1 gives 919, i=2 gives 838), so the insertion
            // order differs from the priority order.
            d.outputPriority = (i * 7919) % kRecords;
            realm->add(d);
        }
    });
    return realm;
}

void BM_OpenDatabase(benchmark::State& state)
{
    QTemporaryDir folder;
    const RealmConfiguration configuration = configurationIn(folder);
    // The file is filled and closed once before the loop, so each timed iteration measures only
    // opening an existing 1,000-record file.
    openFilled(configuration).reset();
    for (auto _ : state) {
        std::unique_ptr<Realm> realm = Realm::open(configuration);
        benchmark::DoNotOptimize(realm.get());
    }
    state.SetLabel("1,000 records");
}
BENCHMARK(BM_OpenDatabase)->Unit(benchmark::kMicrosecond);

// Argument 0: an update cycle's write (WAL, synchronous=NORMAL); 1: a write the user made in a
// window (WAL, synchronous=FULL for that commit: on disk when it returns); 2: for comparison,
// a rollback journal with synchronous=FULL on every commit.
void BM_CommitOneRecordUpdate(benchmark::State& state)
{
    QTemporaryDir folder;
    const std::unique_ptr<Realm> realm = openFilled(configurationIn(folder));
    // Only argument 2 switches the journal and sync mode, set straight on the realm's SQLite
    // connection after the fill.
    if (state.range(0) == 2)
        sqlite3_exec(realm->connection(), "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", nullptr, nullptr,
                     nullptr);
    // Only argument 1 asks for full durability on the commit; arguments 0 and 2 pass normal.
    const Durability durability = state.range(0) == 1 ? Durability::full : Durability::normal;
    AudioDevice device = *realm->object<AudioDevice>(QStringLiteral("alsa_card.usb-Vendor_Device_500-00"));
    for (auto _ : state) {
        // Flipping id between 0 and 42 and toggling isConnected makes every update write changed
        // values.
        device.id = device.id == 0 ? 42 : 0;
        device.isConnected = !device.isConnected;
        realm->write([&] { realm->update(device); }, durability);
    }
    static const char* const labels[] = {"update cycle: WAL, synchronous=NORMAL",
                                         "user's write: WAL, synchronous=FULL for the commit",
                                         "rollback journal, synchronous=FULL"};
    // Indexed by the argument, so it must stay within the three registered values 0 to 2.
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_CommitOneRecordUpdate)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_QueryAllSortedByPriority(benchmark::State& state)
{
    QTemporaryDir folder;
    const std::unique_ptr<Realm> realm = openFilled(configurationIn(folder));
    // The sorted query is built once, so each timed iteration measures only toVector.
    const Results<AudioDevice> byPriority = Results<AudioDevice>(*realm).sorted(&AudioDevice::outputPriority);
    for (auto _ : state) {
        std::vector<AudioDevice> devices = byPriority.toVector();
        benchmark::DoNotOptimize(devices.data());
    }
    state.SetLabel("1,000 records");
}
BENCHMARK(BM_QueryAllSortedByPriority)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
