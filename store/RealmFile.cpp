#include "store/RealmFile.h"

#include "store/Realm.h"
#include "store/RecordSchema.h"
#include "store/SqlText.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <set>
#include <string>

namespace realm_file {

namespace {

QString openFailure(const QString& path, const QString& reason)
{
    return QStringLiteral("Unable to open the database at path '%1': %2").arg(path, reason);
}

QString kindOfFile(mode_t mode)
{
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISCHR(mode)) return QStringLiteral("a character device");
    if (S_ISBLK(mode)) return QStringLiteral("a block device");
    if (S_ISFIFO(mode)) return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    return QStringLiteral("a special file");
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::set<QString> columnsOf(SQLite::Database& db, const QString& table)
{
    // table_info takes the table name as an argument, so it can be bound.
    SQLite::Statement query(db, "SELECT name FROM pragma_table_info(?)");
    query.bind(1, table.toStdString());
    std::set<QString> names;
    while (query.executeStep()) names.insert(QString::fromStdString(query.getColumn(0).getString()));
    return names;
}

void requireCurrentTables(SQLite::Database& db, const QString& path)
{
    for (const TableInfo& table : currentTables()) {
        const std::set<QString> columns = columnsOf(db, table.name);
        if (columns.empty())
            throw RealmError(openFailure(path, QStringLiteral("the table '%1' is missing").arg(table.name)).toStdString());
        for (const PropertyInfo& p : table.properties)
            if (!columns.contains(p.name))
                throw RealmError(
                    openFailure(path, QStringLiteral("the table '%1' has no column '%2'").arg(table.name, p.name))
                        .toStdString());
    }
}

std::uint64_t inspectReadOnly(const QString& path, std::uint64_t supportedVersion, int lockWaitMs)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY, lockWaitMs);
    const std::string check = db.execAndGet("PRAGMA quick_check").getString();
    if (check != "ok")
        throw RealmError(
            openFailure(path, QStringLiteral("the file is damaged (%1)").arg(QString::fromStdString(check))).toStdString());
    const std::int64_t stored = db.execAndGet("PRAGMA user_version").getInt64();
    // user_version is a signed 32-bit field; a negative one cannot come from any release.
    if (stored < 0 || std::uint64_t(stored) > supportedVersion) refuseNewerVersion(path, stored, supportedVersion);
    if (std::uint64_t(stored) == supportedVersion) requireCurrentTables(db, path);
    return std::uint64_t(stored);
}

// A transaction cut short (a crash or power cut during a creation or migration) leaves a
// journal that only a writing connection may roll back; a read-only one refuses the file.
bool needsRecovery(const SQLite::Exception& e)
{
    return e.getExtendedErrorCode() == SQLITE_READONLY_ROLLBACK || e.getExtendedErrorCode() == SQLITE_READONLY_RECOVERY;
}

// Brings the file back to its last committed state, as any writing connection would on its
// first read; the committed content is not changed.
void recoverInterruptedTransaction(const QString& path, int lockWaitMs)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE, lockWaitMs);
    db.execAndGet("SELECT count(*) FROM sqlite_master");
}

} // namespace

void requireRegularFileOrNothing(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat entry {};
    if (::lstat(native.constData(), &entry) != 0) {
        const int error = errno;
        if (error != ENOENT) refuseToOpen(path, QStringLiteral("it cannot be examined (%1)").arg(systemError(error)));
        // Nothing there yet: SQLite creates the file, in a folder that must exist.
        const QString folder = QFileInfo(path).absolutePath();
        if (!QFileInfo(folder).isDir())
            refuseToOpen(path, QStringLiteral("its folder '%1' does not exist and could not be created").arg(folder));
        return;
    }
    QString what = QStringLiteral("it is ");
    if (S_ISLNK(entry.st_mode)) {
        const QString target = QFileInfo(path).symLinkTarget();
        if (::stat(native.constData(), &entry) != 0)
            refuseToOpen(path, QStringLiteral("it is a link to '%1', which cannot be reached (%2)").arg(target, systemError(errno)));
        what = QStringLiteral("it is a link to '%1', which is ").arg(target);
    }
    if (!S_ISREG(entry.st_mode)) refuseToOpen(path, what + kindOfFile(entry.st_mode) + QStringLiteral(", not a regular file"));
}

bool needsCreation(const QString& path)
{
    const QFileInfo info(path);
    return !info.exists() || (info.isFile() && info.size() == 0);
}

std::uint64_t inspect(const QString& path, std::uint64_t supportedVersion, int lockWaitMs)
{
    try {
        try {
            return inspectReadOnly(path, supportedVersion, lockWaitMs);
        } catch (const SQLite::Exception& e) {
            if (!needsRecovery(e)) throw;
        }
        recoverInterruptedTransaction(path, lockWaitMs);
        return inspectReadOnly(path, supportedVersion, lockWaitMs);
    } catch (const SQLite::Exception& e) {
        refuseToOpen(path, e);
    }
}

void requireWritable(SQLite::Database& db, const QString& path)
{
    // A file the user may not write opens read-only without complaint, and every later
    // write transaction would then fail.
    if (sqlite3_db_readonly(db.getHandle(), "main") == 1)
        throw RealmError(openFailure(path, QStringLiteral("the file is read-only")).toStdString());
}

void setSchemaVersion(SQLite::Database& db, std::uint64_t version)
{
    // PRAGMA takes no bound parameters; the number is the compiled-in schema version.
    db.exec("PRAGMA user_version=" + std::to_string(version));
}

namespace {

const char* const kConnectedIndex = "AudioDevice_connected";

} // namespace

void createIndexes(SQLite::Database& db)
{
    // The update cycle reads the connected devices, a handful, out of every device ever seen:
    // without an index each read scans them all. Partial, it holds only the connected rows.
    // The file stays what older releases open: SQLite keeps the index for them, and their
    // schema check looks at tables and columns only; the schema version does not change.
    db.exec(std::string("CREATE INDEX IF NOT EXISTS \"") + kConnectedIndex +
            R"(" ON "AudioDevice" ("isConnected") WHERE "isConnected" = 1)");
}

bool hasIndexes(SQLite::Database& db)
{
    SQLite::Statement query(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?");
    query.bind(1, kConnectedIndex);
    return query.executeStep() && query.getColumn(0).getInt64() == 1;
}

void refuseToOpen(const QString& path, const QString& reason)
{
    throw RealmError(openFailure(path, reason).toStdString());
}

void refuseToOpen(const QString& path, const SQLite::Exception& failure)
{
    const std::string message = openFailure(path, QString::fromUtf8(failure.what())).toStdString();
    if ((failure.getErrorCode() & 0xff) == SQLITE_BUSY) throw RealmBusyError(message);
    throw RealmError(message);
}

bool hasTables(SQLite::Database& db)
{
    return db.execAndGet("SELECT count(*) FROM sqlite_master WHERE type = 'table'").getInt64() > 0;
}

std::uint64_t storedSchemaVersion(SQLite::Database& db)
{
    const std::int64_t stored = db.execAndGet("PRAGMA user_version").getInt64();
    return stored < 0 ? std::numeric_limits<std::uint64_t>::max() : std::uint64_t(stored);
}

void refuseNewerVersion(const QString& path, std::int64_t stored, std::uint64_t supportedVersion)
{
    refuseToOpen(path, QStringLiteral("the file is at schema version %1, newer than the supported version %2")
                     .arg(stored)
                     .arg(supportedVersion));
}

void createSchema(SQLite::Database& db, std::uint64_t version)
{
    for (const TableInfo& table : currentTables()) db.exec(sql_text::createTable(table));
    setSchemaVersion(db, version);
}

void useWriteAheadLog(SQLite::Database& db, int lockWaitMs)
{
    // The switch needs the file to itself and fails at once, without the busy timeout, while
    // another connection has it open: try again until it is made, by us or by the other one
    // (the mode is stored in the file). Should that take too long, the file works in the
    // rollback journal for this run and a later opening switches it.
    const QDeadlineTimer deadline(lockWaitMs);
    while (db.execAndGet("PRAGMA journal_mode").getString() != "wal") {
        try {
            if (db.execAndGet("PRAGMA journal_mode=WAL").getString() != "wal") break; // not possible here
        } catch (const SQLite::Exception& e) {
            if (e.getErrorCode() != SQLITE_BUSY || deadline.hasExpired()) break;
            QThread::msleep(10);
        }
    }
    db.exec("PRAGMA synchronous=NORMAL");
}

} // namespace realm_file
