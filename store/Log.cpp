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

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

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

// A file descriptor closed when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_;
};

// Opens the log for appending; when there is none yet, creates it. Another process may
// create it at the same moment: then its file is the one appended to. -1 when neither works.
int openForAppend(const QByteArray& path)
{
    constexpr int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int existing = ::open(path.constData(), flags);
        if (existing >= 0 || errno != ENOENT) return existing;
        const int created = ::open(path.constData(), flags | O_CREAT | O_EXCL, 0644);
        if (created >= 0 || errno != EEXIST) return created;
    }
    return -1;
}

enum class Appended { whole, part, nothing };

// One write() of the whole entry: with O_APPEND the kernel places it at the end in one
// piece, so entries of two processes never interleave. A short write (a full disk) is not
// continued: the rest could land after another process's entry.
Appended appendInOneWrite(const QByteArray& path, const QByteArray& bytes)
{
    const FileDescriptor file(openForAppend(path));
    if (!file.isOpen()) return Appended::nothing;
    ssize_t written = -1;
    do {
        written = ::write(file.get(), bytes.constData(), std::size_t(bytes.size()));
    } while (written < 0 && errno == EINTR);
    if (written == bytes.size()) return Appended::whole;
    return written > 0 ? Appended::part : Appended::nothing;
}

} // namespace

QString escapedForLog(const QString& outsideText)
{
    QString escaped;
    escaped.reserve(outsideText.size());
    for (const QChar c : outsideText) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            escaped += QStringLiteral("\\n");
        else if (u == u'\r')
            escaped += QStringLiteral("\\r");
        else if ((u < 0x20 && u != u'\t') || u == 0x7F)
            escaped += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else if (u == 0x85 || u == 0x2028 || u == 0x2029)
            escaped += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}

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
    writeEntry({text});
}

void Log::print(const QString& text, const QString& terminator) const
{
    writeEntry({text, terminator});
}

void Log::writeEntry(const QStringList& pieces) const
{
    try {
        // After an entry that was cut short (a full disk), the next one begins on a line of
        // its own instead of finishing the cut one.
        QByteArray bytes = lastEntryCut_ ? QByteArrayLiteral("\n") : QByteArray();
        for (const QString& piece : pieces) bytes += piece.toUtf8();
        switch (appendInOneWrite(QFile::encodeName(logPath_), bytes)) {
        case Appended::whole: lastEntryCut_ = false; break;
        case Appended::part: lastEntryCut_ = true; break;
        case Appended::nothing: break; // a cut entry before it still needs its line break
        }
    } catch (...) {
    }
    for (const QString& piece : pieces) echo(piece);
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
        globalLog().writeEntry({line, QStringLiteral("\n")});
    } catch (...) {
    }
}
