// log.txt over an hour of the busiest logging measured on a running installation: a flapping
// device (about 23 MB of entries an hour) and another program setting the default every
// 200 ms with 64 devices (about 140 MB an hour). The anchor is what an hour writes; the file
// itself stays below the 10 MiB maximum, begun afresh whenever an entry would reach it.

#include "store/Log.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every entry is echoed to standard output; the benchmark's own report is not.
class StdoutToNull {
public:
    StdoutToNull()
    {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~StdoutToNull()
    {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    StdoutToNull(const StdoutToNull&) = delete;
    StdoutToNull& operator=(const StdoutToNull&) = delete;

private:
    int saved_ = -1;
};

// A stamped entry of the length the update cycle's lines have.
const QString kEntry = QStringLiteral("[2026-12-14T20:00:00.0000] INFO: Device found. Label: USB Audio Device 17; "
                                      "{db|found} uid: {alsa_card.usb-Vendor_Device_17-00|alsa_card.usb-Vendor_"
                                      "Device_17-00}; id: {42|42}");

void BM_LogAnHourOfEntries(benchmark::State& state)
{
    const auto hourBytes = std::uint64_t(state.range(0));
    const auto entryBytes = std::uint64_t(kEntry.toUtf8().size() + 1);
    std::uint64_t largest = 0;
    std::uint64_t last = 0;
    for (auto _ : state) {
        const QTemporaryDir folder;
        const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("log.txt")));
        const StdoutToNull quiet;
        const Log log(QFile::decodeName(path));
        for (std::uint64_t written = 0; written < hourBytes; written += entryBytes) {
            log.print(kEntry);
            struct stat info {};
            ::stat(path.constData(), &info);
            largest = std::max(largest, std::uint64_t(info.st_size));
        }
        struct stat info {};
        ::stat(path.constData(), &info);
        last = std::uint64_t(info.st_size);
    }
    state.counters["anchorHourBytesWritten"] = double(hourBytes);
    state.counters["largestLogFileBytes"] = double(largest);
    state.counters["logFileBytesAfterTheHour"] = double(last);
    state.counters["maximumBytes"] = double(Log::maxSize);
}
BENCHMARK(BM_LogAnHourOfEntries)->Arg(23'000'000)->Arg(140'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
