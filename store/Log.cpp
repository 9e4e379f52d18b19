#include "store/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <chrono>
#include <csignal>
#include <cstdio>

#include <pthread.h>

namespace {

constexpr std::uint64_t kMaxSizeKb = Log::maxSize >> 10;

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the program. While
// this lives the signal stays blocked, and one raised meanwhile is taken off again: the text
// is lost for standard output and the program goes on.
class BrokenPipeGuard {
public:
    BrokenPipeGuard()
    {
        sigemptyset(&pipeSignal_);
        sigaddset(&pipeSignal_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal_, &previousMask_);
        wasPending_ = isPending();
    }
    ~BrokenPipeGuard()
    {
        if (!wasPending_ && isPending()) {
            const timespec noWait{};
            sigtimedwait(&pipeSignal_, nullptr, &noWait);
        }
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    }
    BrokenPipeGuard(const BrokenPipeGuard&) = delete;
    BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

private:
    static bool isPending()
    {
        sigset_t pending;
        return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    sigset_t pipeSignal_;
    sigset_t previousMask_;
    bool wasPending_ = false;
};

// Standard output receives every piece followed by its own line break. Flushed at once so
// the echo keeps pace with the file when the process ends abruptly.
void echo(const QString& text) noexcept
{
    try {
        const BrokenPipeGuard guard;
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    } catch (...) {
    }
}

std::uint64_t logFileSize(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() ? std::uint64_t(info.size()) : 0;
}

// "yyyy-MM-dd'T'HH:mm:ss.SSSS" in local time; the fourth fractional digit needs more than the
// millisecond precision QDateTime keeps, so the fraction comes from the clock directly.
QString timeStamp()
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const qint64 msecs = sinceEpoch / 1000;
    const qint64 tenThousandths = (sinceEpoch % 1'000'000) / 100;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs);
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QLatin1Char('.') +
           QStringLiteral("%1").arg(tenThousandths, 4, 10, QLatin1Char('0'));
}

} // namespace

Log::Log(QString path) : logPath_(std::move(path))
{
    try {
        echo(QStringLiteral("Log path: ") + logPath_);
        const std::uint64_t size = logFileSize(logPath_);
        const std::uint64_t kb = size >> 10;
        if (size >= maxSize) {
            echo(QStringLiteral("INFO: Log file size (%1 kb) exceeded maximum size (%2 kb). Rotating log file.")
                     .arg(kb)
                     .arg(kMaxSizeKb));
            startNewLogFile();
        } else {
            echo(QStringLiteral("INFO: Current log size: %1 kb. Below maximum size %2 kb. Keeping current log file.")
                     .arg(kb)
                     .arg(kMaxSizeKb));
        }
    } catch (...) {
    }
}

void Log::startNewLogFile() const
{
    QFile::remove(logPath_);
    QSaveFile file(logPath_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QByteArrayLiteral("--- Starting new log file ---"));
    file.commit();
}

void Log::write(const QString& text) const
{
    try {
        const QByteArray bytes = text.toUtf8();
        QFile file(logPath_);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly)) {
            file.write(bytes);
        } else {
            QFile fresh(logPath_);
            if (fresh.open(QIODevice::WriteOnly | QIODevice::NewOnly)) fresh.write(bytes);
        }
    } catch (...) {
    }
    echo(text);
}

void Log::print(const QString& text, const QString& terminator) const
{
    write(text);
    write(terminator);
}

QUrl logFileURL()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    return QUrl::fromLocalFile(folder + QStringLiteral("/log.txt"));
}

Log& globalLog()
{
    static Log instance(logFileURL().toLocalFile());
    return instance;
}

namespace {
LogGate* installedGate = nullptr;
} // namespace

void installLogGate(LogGate* gate)
{
    installedGate = gate;
}

void removeLogGate(LogGate* gate)
{
    if (installedGate == gate) installedGate = nullptr;
}

void logItems(const QStringList& items)
{
    try {
        std::optional<QString> message = items.join(QLatin1Char(' '));
        if (installedGate) message = installedGate->pass(*message);
        if (!message) return;
        const QString line = QLatin1Char('[') + timeStamp() + QStringLiteral("] ") + *message;
        const Log& sink = globalLog();
        sink.write(line);
        sink.write(QStringLiteral("\n"));
    } catch (...) {
    }
}
