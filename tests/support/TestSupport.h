#pragma once
// Helpers shared by the test programs.

#include "store/Records.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QCoreApplication;
class QProcess;

struct sqlite3;

namespace testsupport {

// Points XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR at one private temporary folder
// for the whole test program (the log of a process is fixed at its first use), and names
// the application "Tavimor". Idempotent; returns the folder.
QString useTestFolders();

// A QCoreApplication for tests that need the event loop; created once per program.
// (UI tests create a QApplication themselves before calling anything here.)
QCoreApplication& ensureCoreApplication();

// A fresh empty folder below the test folders.
QString makeTempDir();

// The whole file, or nothing when it cannot be read.
QByteArray readFile(const QString& path);
// Creates or replaces the file with the bytes; false when that failed.
bool writeFile(const QString& path, const QByteArray& bytes);

// Call before process.start(): the child is killed when this test program ends in any way,
// also when it is killed itself (a timed-out test), so no server of a test outlives it.
void endWithThisProgram(QProcess& process);

// Runs the event loop until pred() holds or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 2000);
// Checks ready() every 20 ms, without running the event loop, until it holds (true), timeoutMs
// passes or stillPossible() says it never will (false).
bool pollUntil(const std::function<bool()>& ready, int timeoutMs, const std::function<bool()>& stillPossible = {});
// Runs the event loop for the given time.
void spinEventLoop(int ms);

// Whether some connection holds the write lock of the database file: a probe of our own tries
// to take it and lets go at once.
bool isWriteLocked(const QString& databasePath);

// Another connection holding the write lock of a database file, in a transaction of its own,
// until release() or its end.
class WriteLockHolder {
public:
    explicit WriteLockHolder(const QString& databasePath);
    ~WriteLockHolder();
    WriteLockHolder(const WriteLockHolder&) = delete;
    WriteLockHolder& operator=(const WriteLockHolder&) = delete;
    bool holds() const { return holds_; }
    // Commits the (empty) transaction, which frees the lock.
    void release();

private:
    sqlite3* connection_ = nullptr;
    bool holds_ = false;
};

// While it lives, file permissions bind this thread even for the superuser (as CI runs): the
// capabilities that override them are lowered from the thread's effective set, and raised
// again when the object goes. Changes nothing for other users.
class HonourFilePermissions {
public:
    HonourFilePermissions();
    ~HonourFilePermissions();
    HonourFilePermissions(const HonourFilePermissions&) = delete;
    HonourFilePermissions& operator=(const HonourFilePermissions&) = delete;

private:
    std::uint32_t savedEffective_ = 0;
    bool lowered_ = false;
};

// While it lives, no file of this process grows past the given size, as on a full disk: a
// write beyond it fails (EFBIG; the signal it would raise is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    std::uint64_t savedLimit_ = 0;
    void (*savedHandler_)(int) = nullptr;
};

// Reads what the global log received after construction.
class LogCapture {
public:
    LogCapture();
    // The raw text appended to log.txt since construction.
    QString text() const;
    // Each stamped entry's message with the "[stamp] " prefix removed, in order.
    QStringList messages() const;
    bool contains(const QString& message) const { return messages().contains(message); }
    // Index of the first message equal to text, or -1.
    qsizetype indexOf(const QString& message) const { return messages().indexOf(message); }

private:
    qint64 start_ = 0;
};

// A record as a test stores it; visibility keeps its defaults.
AudioDevice makeDevice(const QString& uid, const QString& label, bool hasInput, bool hasOutput,
                       std::int64_t inputPriority = kNoPriority, std::int64_t outputPriority = kNoPriority);

// The environment for running tavimor as a child: private XDG folders below home, headless,
// on the simulated audio system.
QProcessEnvironment tavimorEnvironment(const QString& home);

} // namespace testsupport
