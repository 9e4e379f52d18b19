/*
 * Provides process-wide test helpers: private XDG folders created once and shared, child processes
 * tied to this program's life, waiting loops, log reading and SQLite write-lock probes. It also
 * has scoped objects that lower the file-overriding capabilities or the file size limit and
 * restore them in their destructors. useTestFolders must run before anything touches the global
 * log, so ensureCoreApplication, makeTempDir and LogCapture call it first.
 */
#include "tests/support/TestSupport.h"

#include "store/ApplicationIdentity.h"
#include "store/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <memory>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

QString useTestFolders()
{
    // The static initializer runs only once, even when several threads call this together, so the
    // environment is set a single time.
    static const QString root = [] {
        // Being static, the temporary folder lives until the program exits, and QTemporaryDir then
        // removes it.
        static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tavimor-test-XXXXXX"));
        const QString path = dir.path();
        for (const char* sub : {"data", "config", "runtime"}) QDir(path).mkpath(QString::fromLatin1(sub));
        ::setenv("XDG_DATA_HOME", qPrintable(path + QStringLiteral("/data")), 1);
        ::setenv("XDG_CONFIG_HOME", qPrintable(path + QStringLiteral("/config")), 1);
        ::setenv("XDG_RUNTIME_DIR", qPrintable(path + QStringLiteral("/runtime")), 1);
        QFile::setPermissions(path + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                     QFileDevice::ExeOwner);
        setApplicationIdentity();
        return path;
    }();
    return root;
}

QCoreApplication& ensureCoreApplication()
{
    useTestFolders();
    // An application object made elsewhere, for example a QApplication created by a UI test, is
    // reused as it is.
    if (auto* app = QCoreApplication::instance()) return *app;
    // argc and argv are static because QCoreApplication keeps references to them for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "tavimor-test";
    static char* argv[] = {name, nullptr};
    static auto app = std::make_unique<QCoreApplication>(argc, argv);
    setApplicationIdentity();
    return *app;
}

QString makeTempDir()
{
    // Gives a path such as "<root>/tmp/<uuid>", so repeated calls never share a folder.
    const QString path = useTestFolders() + QStringLiteral("/tmp/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(path);
    return path;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void endWithThisProgram(QProcess& process)
{
    const pid_t program = ::getpid();
    // The lambda runs in the child between fork and exec, and compares against the parent's pid
    // captured here.
    process.setChildProcessModifier([program] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != program) ::_exit(1); // the program ended before the signal was asked for
    });
}

namespace {

struct ThreadCapabilities {
    // Version 3 carries two 32-bit words per set. Only data[0] is used here, because both override
    // capabilities are numbered below 32.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0}; // 0: the calling thread
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};

    bool read() { return ::syscall(SYS_capget, &header, data) == 0; }
    bool write() { return ::syscall(SYS_capset, &header, data) == 0; }
};

// Mask of the two capabilities that let the superuser ignore file permission bits.
constexpr std::uint32_t kPermissionOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

} // namespace

FileSizeLimit::FileSizeLimit(std::uint64_t bytes)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is changed, and the hard limit stays as it was.
    savedLimit_ = limit.rlim_cur;
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = rlim_t(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Re-reads the current hard limit and puts back only the saved soft limit.
    limit.rlim_cur = rlim_t(savedLimit_);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, savedHandler_);
}

HonourFilePermissions::HonourFilePermissions()
{
    ThreadCapabilities caps;
    // Does nothing when the read fails or neither capability is effective, as for an ordinary
    // user. lowered_ then stays false, so the destructor also does nothing.
    if (!caps.read() || (caps.data[0].effective & kPermissionOverrides) == 0) return;
    savedEffective_ = caps.data[0].effective;
    caps.data[0].effective &= ~kPermissionOverrides;
    // lowered_ is true only when capset accepted the reduced set.
    lowered_ = caps.write();
}

HonourFilePermissions::~HonourFilePermissions()
{
    ThreadCapabilities caps;
    if (!lowered_ || !caps.read()) return;
    // Restores the whole saved effective word, not just the two bits.
    caps.data[0].effective = savedEffective_;
    caps.write();
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        // Checks once more after the timeout, so a condition that became true during the last
        // sleep still counts.
        if (timer.elapsed() > timeoutMs) return pred();
        // Each pass processes events for up to 10 ms, then sleeps 1 ms.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

bool pollUntil(const std::function<bool()>& ready, int timeoutMs, const std::function<bool()>& stillPossible)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        // An empty stillPossible is skipped, so only the timeout can end the wait.
        if (timer.elapsed() > timeoutMs || (stillPossible && !stillPossible())) return false;
        QThread::msleep(20);
    }
    return true;
}

void spinEventLoop(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

LogCapture::LogCapture()
{
    useTestFolders();
    globalLog(); // the size check runs now, not inside the measured span
    // The log's current size becomes the offset, and a log that does not exist yet gives 0.
    start_ = QFile(globalLog().logPath()).size();
}

QString LogCapture::text() const
{
    QFile file(globalLog().logPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    file.seek(start_);
    return QString::fromUtf8(file.readAll());
}

QStringList LogCapture::messages() const
{
    // An entry starts with "[stamp] " at the start of a line; continuation lines belong to it.
    static const QRegularExpression stamp(QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{4}\] )"));
    QStringList entries;
    const QStringList lines = text().split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // A stamped line starts a new entry without its prefix, and an unstamped line is appended
        // to the previous entry after a newline. Unstamped lines before the first stamp are
        // dropped.
        auto match = stamp.match(line);
        if (match.hasMatch())
            entries << line.mid(match.capturedLength());
        else if (!entries.isEmpty())
            entries.last() += QLatin1Char('\n') + line;
    }
    // Every entry ends with one "\n", which the split turned into a trailing empty piece.
    for (QString& e : entries)
        if (e.endsWith(QLatin1Char('\n'))) e.chop(1);
    return entries;
}

AudioDevice makeDevice(const QString& uid, const QString& label, bool hasInput, bool hasOutput,
                       std::int64_t inputPriority, std::int64_t outputPriority)
{
    AudioDevice device;
    device.uid = uid;
    device.label = label;
    device.hasInput = hasInput;
    device.hasOutput = hasOutput;
    device.inputPriority = inputPriority;
    device.outputPriority = outputPriority;
    return device;
}

QProcessEnvironment tavimorEnvironment(const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Uses the same data, config and runtime layout below home as useTestFolders.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TAVIMOR_AUDIO_BACKEND"), QStringLiteral("simulated"));
    return environment;
}

bool isWriteLocked(const QString& databasePath)
{
    sqlite3* probe = nullptr;
    // Opens the file read-write without the create flag.
    sqlite3_open_v2(databasePath.toUtf8().constData(), &probe, SQLITE_OPEN_READWRITE, nullptr);
    // No busy timeout is set, so BEGIN IMMEDIATE returns SQLITE_BUSY at once when another
    // connection holds the write lock. Any other result counts as unlocked.
    const bool locked = sqlite3_exec(probe, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_BUSY;
    // Gives up the transaction the probe itself just took.
    if (!locked) sqlite3_exec(probe, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(probe);
    return locked;
}

WriteLockHolder::WriteLockHolder(const QString& databasePath)
{
    // If the open fails, holds_ stays false.
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &connection_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return;
    // Waits for a write the program under test may be making at this moment.
    sqlite3_busy_timeout(connection_, 5000);
    // holds_ is true only when the transaction has really begun.
    holds_ = sqlite3_exec(connection_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

WriteLockHolder::~WriteLockHolder()
{
    release();
    sqlite3_close(connection_);
}

void WriteLockHolder::release()
{
    // Clearing holds_ makes further calls, including the one from the destructor, do nothing.
    if (holds_) sqlite3_exec(connection_, "COMMIT", nullptr, nullptr, nullptr);
    holds_ = false;
}

} // namespace testsupport
