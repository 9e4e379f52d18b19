#include "store/Log.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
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

const QByteArray kNewLogFileText = QByteArrayLiteral("--- Starting new log file ---");

// The size of the regular file at the path itself; a link counts as no file, as it is never
// written through.
std::uint64_t logFileSize(const QByteArray& path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) ? std::uint64_t(info.st_size) : 0;
}

constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;

// Opens the log for appending; when there is none yet, creates it. Another process may
// create it at the same moment: then its file is the one appended to. -1 when neither works
// (a link, or a named pipe without a reader, among others); the file opened may still be no
// regular file. A regular file opened is left blocking, as writes to it are expected to be.
int openForAppend(const QByteArray& path)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Non-blocking: opening a named pipe for writing would otherwise wait for a reader
        // for good.
        const int existing = ::open(path.constData(), kAppendFlags | O_NONBLOCK);
        if (existing >= 0) {
            struct stat opened {};
            if (::fstat(existing, &opened) == 0 && S_ISREG(opened.st_mode)) 
                ::fcntl(existing, F_SETFL, ::fcntl(existing, F_GETFL) & ~O_NONBLOCK);
        }
        if (existing >= 0 || errno != ENOENT) return existing;
        const int created = ::open(path.constData(), kAppendFlags | O_CREAT | O_EXCL, 0644);
        if (created >= 0 || errno != EEXIST) return created;
    }
    return -1;
}

// Writes the content to a new file beside the path and moves it into place, replacing whatever
// the path named (a link itself, not its target). Returns the new file, open for appending,
// or -1.
int replaceWithNewFile(const QByteArray& path, const QByteArray& content)
{
    int fd = -1;
    QByteArray beside;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        beside = path + ".new-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd = ::open(beside.constData(), kAppendFlags | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno != EEXIST) return -1;
    }
    if (fd < 0) return -1;
    ssize_t written = 0;
    do {
        written = ::write(fd, content.constData(), std::size_t(content.size()));
    } while (written < 0 && errno == EINTR);
    if (written != content.size() || ::rename(beside.constData(), path.constData()) != 0) {
        ::close(fd);
        ::unlink(beside.constData());
        return -1;
    }
    return fd;
}

// Deletes the file at the path and begins it again with kNewLogFileText. The new file, open for
// appending, or -1.
int startNewFile(const QByteArray& path)
{
    ::unlink(path.constData());
    return replaceWithNewFile(path, kNewLogFileText);
}

// What stood at the log's path when it was no regular file, as the warning names it.
QString nonRegularFileText(const QByteArray& path, mode_t mode)
{
    if (S_ISLNK(mode)) {
        QByteArray target(4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(path.constData(), target.data(), std::size_t(target.size()));
        return QStringLiteral("a link to '") + escapedForLog(length >= 0 ? QFile::decodeName(target.left(length)) : QString()) +
               QLatin1Char('\'');
    }
    if (S_ISFIFO(mode)) return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    return QStringLiteral("no regular file");
}

QString replacedFileWarning(const QString& whatWasThere, bool wasLink)
{
    return QStringLiteral("⚠️ WARNING - the log file was ") + whatWasThere +
           QStringLiteral("; it is replaced by a regular file and nothing is written ") +
           (wasLink ? QStringLiteral("through the link") : QStringLiteral("to it"));
}

QString rotationMessage(std::uint64_t size)
{
    return QStringLiteral("INFO: Log file size (%1 kb) exceeded maximum size (%2 kb). Rotating log file.")
        .arg(size >> 10)
        .arg(kMaxSizeKb);
}

} // namespace

// The log file, kept open for appending from one entry to the next. Before each entry one
// lstat() of the path tells whether it still names the open file with the access it had when
// opened; when it does not (deleted, moved away, replaced by another process's rotation,
// made read-only, replaced by a link or a named pipe), the file the path names now is opened,
// or created, as every entry did when it opened the file itself. Only a regular file is
// written: a symbolic link is never followed, and it or any other kind of file (a named pipe,
// a socket, a device) is replaced by a regular file; a folder is left alone. The same lstat()
// gives the size, so before an entry a file that has reached the maximum size is begun afresh,
// by the rule a start follows. After a failed or short write the file is closed, so the next
// entry opens it afresh.
class Log::AppendTarget {
public:
    // What an append did beside writing the entry.
    struct Outcome {
        std::optional<std::uint64_t> rotatedAtSize;
        // The warning to log when something else than a regular file was replaced.
        std::optional<QString> replacedFileWarning;
    };

    explicit AppendTarget(QByteArray path) : path_(std::move(path)) {}
    ~AppendTarget() { close(); }
    AppendTarget(const AppendTarget&) = delete;
    AppendTarget& operator=(const AppendTarget&) = delete;

    // One write() of the whole entry: with O_APPEND the kernel places it at the end in one
    // piece, so entries of two processes never interleave. A short write (a full disk) is not
    // continued: the rest could land after another process's entry.
    Outcome append(const QByteArray& entry)
    {
        const std::lock_guard lock(mutex_);
        Outcome outcome;
        std::uint64_t size = 0;
        if (!pathNamesOpenFile(size)) size = reopen(outcome);
        if (fd_ < 0) return outcome; // a cut entry before it still needs its line break
        // After an entry that was cut short, the next one begins on a line of its own
        // instead of finishing the cut one.
        bool onNewLine = lastEntryCut_;
        if (size >= maxSize && rotate()) {
            outcome.rotatedAtSize = size;
            // The file's first line has no line break of its own; an entry that brings its
            // own (a run header) ends that line itself.
            onNewLine = !entry.startsWith('\n');
        }
        const QByteArray bytes = onNewLine ? '\n' + entry : entry;
        ssize_t written = -1;
        do {
            written = ::write(fd_, bytes.constData(), std::size_t(bytes.size()));
        } while (written < 0 && errno == EINTR);
        if (written == bytes.size()) {
            lastEntryCut_ = false;
            return outcome;
        }
        if (written > 0) lastEntryCut_ = true;
        close();
        return outcome;
    }

private:
    // On true, size is the open file's size now.
    bool pathNamesOpenFile(std::uint64_t& size) const
    {
        struct stat named {};
        if (fd_ < 0 || ::lstat(path_.constData(), &named) != 0 || named.st_dev != opened_.st_dev ||
            named.st_ino != opened_.st_ino || named.st_mode != opened_.st_mode || named.st_uid != opened_.st_uid ||
            named.st_gid != opened_.st_gid)
            return false;
        size = std::uint64_t(named.st_size);
        return true;
    }
    // The size of the file opened.
    std::uint64_t reopen(Outcome& outcome)
    {
        close();
        fd_ = openForAppend(path_);
        if (fd_ >= 0 && (::fstat(fd_, &opened_) != 0 || !S_ISREG(opened_.st_mode))) close();
        if (fd_ < 0) replaceNonRegularFile(outcome);
        return fd_ >= 0 ? std::uint64_t(opened_.st_size) : 0;
    }
    // A link, named pipe, socket or device at the path gives way to a new regular file.
    void replaceNonRegularFile(Outcome& outcome)
    {
        struct stat named {};
        if (::lstat(path_.constData(), &named) != 0 || S_ISREG(named.st_mode) || S_ISDIR(named.st_mode)) return;
        const QString warning = replacedFileWarning(nonRegularFileText(path_, named.st_mode), S_ISLNK(named.st_mode));
        fd_ = replaceWithNewFile(path_, QByteArray());
        if (fd_ >= 0 && ::fstat(fd_, &opened_) != 0) close();
        if (fd_ >= 0) outcome.replacedFileWarning = warning;
    }
    bool rotate()
    {
        const int fresh = startNewFile(path_);
        if (fresh < 0) return false;
        close();
        fd_ = fresh;
        if (::fstat(fd_, &opened_) != 0) close();
        lastEntryCut_ = false;
        return fd_ >= 0;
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

namespace {

// The first characters of a value too long to log whole, cut between two characters (never
// inside a surrogate pair), and the value's length in characters.
struct LoggedPart {
    QStringView shown;
    std::optional<qsizetype> fullLength;
};

LoggedPart loggedPart(QStringView text)
{
    if (text.size() <= kLoggedValueMaxLength) return {text, std::nullopt};
    qsizetype cut = kLoggedValueMaxLength;
    if (text[cut - 1].isHighSurrogate()) --cut;
    qsizetype pairs = 0;
    for (qsizetype i = 1; i < text.size(); ++i)
        if (text[i].isLowSurrogate() && text[i - 1].isHighSurrogate()) ++pairs;
    return {text.first(cut), text.size() - pairs};
}

QString withLengthNote(QString shown, const std::optional<qsizetype>& fullLength)
{
    if (fullLength) shown += QStringLiteral("… (%1 characters)").arg(*fullLength);
    return shown;
}

// Characters a terminal or a text view acts on instead of showing: C0 and C1 controls, line
// and paragraph separators, and the marks that change the direction text reads in, which
// would make a name read as another one.
bool isWrittenAsEscape(char16_t u)
{
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x061C || u == 0x200E || u == 0x200F || u == 0x2028 ||
           u == 0x2029 || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

} // namespace

QString boundedForLog(const QString& outsideText)
{
    const LoggedPart part = loggedPart(outsideText);
    return part.fullLength ? withLengthNote(part.shown.toString(), part.fullLength) : outsideText;
}

QString escapedForLog(const QString& outsideText)
{
    const LoggedPart part = loggedPart(outsideText);
    QString escaped;
    escaped.reserve(part.shown.size());
    for (const QChar c : part.shown) {
        const char16_t u = c.unicode();
        if (u == u'\t' || !isWrittenAsEscape(u))
            escaped += c;
        else if (u == u'\n')
            escaped += QStringLiteral("\\n");
        else if (u == u'\r')
            escaped += QStringLiteral("\\r");
        else if (u <= 0x7F)
            escaped += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            escaped += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
    }
    return withLengthNote(std::move(escaped), part.fullLength);
}

Log::Log(QString path)
    : logPath_(std::move(path)), file_(std::make_unique<AppendTarget>(QFile::encodeName(logPath_))),
      clock_(std::make_unique<StampClock>())
{
    try {
        echo(QStringLiteral("Log path: ") + escapedForLog(logPath_));
        const std::uint64_t size = logFileSize(QFile::encodeName(logPath_));
        const std::uint64_t kb = size >> 10;
        if (size >= maxSize) {
            echo(rotationMessage(size));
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
    const int fd = startNewFile(QFile::encodeName(logPath_));
    if (fd >= 0) ::close(fd);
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
    bool shown = false;
    try {
        for (const QString& piece : pieces) {
            const QByteArray bytes = piece.toUtf8();
            entry += bytes;
            echoed += bytes;
            echoed += '\n';
        }
        const AppendTarget::Outcome outcome = file_->append(entry);
        if (outcome.rotatedAtSize) echo(rotationMessage(*outcome.rotatedAtSize));
        echo(echoed);
        shown = true;
        // Once for each file replaced: the next entry opens the regular file.
        if (outcome.replacedFileWarning)
            writeEntry({QLatin1Char('[') + timeStamp() + QStringLiteral("] ") + *outcome.replacedFileWarning,
                        QStringLiteral("\n")});
    } catch (...) {
    }
    if (!shown) echo(echoed);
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

void logItems(const QStringList& items)
{
    try {
        const Log& log = globalLog();
        const QString line = QLatin1Char('[') + log.timeStamp() + QStringLiteral("] ") + items.join(QLatin1Char(' '));
        log.writeEntry({line, QStringLiteral("\n")});
    } catch (...) {
    }
}
