#include "store/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kMaxSizeKb = Log::maxSize >> 10;

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the program. While
// this lives the signal stays blocked, and one that a failed write raised meanwhile is taken
// off again: the text is lost for standard output and the program goes on. One the caller
// already had pending stays pending.
class BrokenPipeGuard {
public:
    BrokenPipeGuard()
    {
        sigemptyset(&pipeSignal_);
        sigaddset(&pipeSignal_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal_, &previousMask_);
        // Unblocked until now, it cannot be pending: it would have been delivered.
        wasPending_ = sigismember(&previousMask_, SIGPIPE) == 1 && isPending();
    }
    ~BrokenPipeGuard()
    {
        if (writeFailed_ && !wasPending_ && isPending()) {
            const timespec noWait{};
            sigtimedwait(&pipeSignal_, nullptr, &noWait);
        }
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    }
    BrokenPipeGuard(const BrokenPipeGuard&) = delete;
    BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

    // Only a write that failed can have raised the signal.
    void writeFailed() { writeFailed_ = true; }

private:
    static bool isPending()
    {
        sigset_t pending;
        return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    sigset_t pipeSignal_;
    sigset_t previousMask_;
    bool wasPending_ = false;
    bool writeFailed_ = false;
};

// Standard output receives the bytes of one entry, flushed at once so the echo keeps pace
// with the file when the process ends abruptly.
void echo(const QByteArray& bytes) noexcept
{
    try {
        BrokenPipeGuard guard;
        const std::size_t buffered = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
        const bool flushed = std::fflush(stdout) == 0;
        if (buffered != std::size_t(bytes.size()) || !flushed) guard.writeFailed();
    } catch (...) {
    }
}

// One piece and its line break.
void echo(const QString& text) noexcept
{
    try {
        echo(text.toUtf8() + '\n');
    } catch (...) {
    }
}

std::uint64_t logFileSize(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() ? std::uint64_t(info.size()) : 0;
}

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

} // namespace

// The log file, kept open for appending from one entry to the next. Before each entry one
// stat() of the path tells whether it still names the open file with the access it had when
// opened; when it does not (deleted, moved away, replaced by another process's rotation,
// made read-only), the file the path names now is opened, or created, as every entry did
// when it opened the file itself. After a failed or short write the file is closed, so the
// next entry opens it afresh.
class Log::AppendTarget {
public:
    explicit AppendTarget(QByteArray path) : path_(std::move(path)) {}
    ~AppendTarget() { close(); }
    AppendTarget(const AppendTarget&) = delete;
    AppendTarget& operator=(const AppendTarget&) = delete;

    // One write() of the whole entry: with O_APPEND the kernel places it at the end in one
    // piece, so entries of two processes never interleave. A short write (a full disk) is not
    // continued: the rest could land after another process's entry.
    void append(const QByteArray& entry)
    {
        const std::lock_guard lock(mutex_);
        // After an entry that was cut short, the next one begins on a line of its own
        // instead of finishing the cut one.
        const QByteArray bytes = lastEntryCut_ ? '\n' + entry : entry;
        if (!pathNamesOpenFile()) reopen();
        if (fd_ < 0) return; // a cut entry before it still needs its line break
        ssize_t written = -1;
        do {
            written = ::write(fd_, bytes.constData(), std::size_t(bytes.size()));
        } while (written < 0 && errno == EINTR);
        if (written == bytes.size()) {
            lastEntryCut_ = false;
            return;
        }
        if (written > 0) lastEntryCut_ = true;
        close();
    }

private:
    bool pathNamesOpenFile() const
    {
        struct stat named {};
        return fd_ >= 0 && ::stat(path_.constData(), &named) == 0 && named.st_dev == opened_.st_dev &&
               named.st_ino == opened_.st_ino && named.st_mode == opened_.st_mode &&
               named.st_uid == opened_.st_uid && named.st_gid == opened_.st_gid;
    }
    void reopen()
    {
        close();
        fd_ = openForAppend(path_);
        if (fd_ >= 0 && ::fstat(fd_, &opened_) != 0) close();
    }
    void close()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    const QByteArray path_;
    std::mutex mutex_;
    int fd_ = -1;
    struct stat opened_ {};
    // The last entry reached the file only in part.
    bool lastEntryCut_ = false;
};

// The stamps' clock: "yyyy-MM-dd'T'HH:mm:ss.SSSS" in local time, from the C library's
// conversion (QDateTime's costs several times more). The zone's rules are looked up again
// (tzset(), which checks the zone file on disk) when TZ changes, and otherwise at most once a
// second: a change of the system's zone shows within a second, and a burst of entries does
// not check the file for each.
class Log::StampClock {
public:
    QString now()
    {
        using namespace std::chrono;
        const auto sinceEpoch = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
        const std::time_t seconds = std::time_t(sinceEpoch / 1'000'000);
        const int tenThousandths = int((sinceEpoch % 1'000'000) / 100);
        const std::lock_guard lock(mutex_);
        followZone(seconds);
        std::tm local{};
        if (!localtime_r(&seconds, &local)) return QString();
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%04d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, tenThousandths);
        return QString::fromLatin1(text);
    }

private:
    void followZone(std::time_t now)
    {
        const char* zone = std::getenv("TZ");
        const std::optional<std::string> zoneNow = zone ? std::optional<std::string>(zone) : std::nullopt;
        if (checkedAt_ && zoneNow == zone_ && now >= *checkedAt_ && now - *checkedAt_ < 1) return;
        tzset();
        checkedAt_ = now;
        zone_ = zoneNow;
    }

    std::mutex mutex_;
    std::optional<std::time_t> checkedAt_;
    std::optional<std::string> zone_;
};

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

Log::Log(QString path)
    : logPath_(std::move(path)), file_(std::make_unique<AppendTarget>(QFile::encodeName(logPath_))),
      clock_(std::make_unique<StampClock>())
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

Log::~Log() = default;

void Log::startNewLogFile() const
{
    QFile::remove(logPath_);
    QSaveFile file(logPath_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QByteArrayLiteral("--- Starting new log file ---"));
    file.commit();
}

QString Log::timeStamp() const
{
    return clock_->now();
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
    // Each piece is encoded once: joined for the file, each with a line break for the echo.
    QByteArray entry;
    QByteArray echoed;
    try {
        for (const QString& piece : pieces) {
            const QByteArray bytes = piece.toUtf8();
            entry += bytes;
            echoed += bytes;
            echoed += '\n';
        }
        file_->append(entry);
    } catch (...) {
    }
    echo(echoed);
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
        const Log& log = globalLog();
        const QString line = QLatin1Char('[') + log.timeStamp() + QStringLiteral("] ") + *message;
        log.writeEntry({line, QStringLiteral("\n")});
    } catch (...) {
    }
}
