#include "store/RealmFile.h"

#include "store/Realm.h"
#include "store/RecordSchema.h"
#include "store/SqlText.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QFileInfo>

#include <sqlite3.h>

#include <set>
#include <string>

namespace realm_file {

namespace {

QString openFailure(const QString& path, const QString& reason)
{
    return QStringLiteral("Unable to open the database at path '%1': %2").arg(path, reason);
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

std::uint64_t inspectReadOnly(const QString& path, std::uint64_t supportedVersion)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    const std::string check = db.execAndGet("PRAGMA quick_check").getString();
    if (check != "ok")
        throw RealmError(
            openFailure(path, QStringLiteral("the file is damaged (%1)").arg(QString::fromStdString(check))).toStdString());
    const std::int64_t stored = db.execAndGet("PRAGMA user_version").getInt64();
    // user_version is a signed 32-bit field; a negative one cannot come from any release.
    if (stored < 0 || std::uint64_t(stored) > supportedVersion)
        throw RealmError(openFailure(path, QStringLiteral("the file is at schema version %1, newer than the "
                                                          "supported version %2")
                                               .arg(stored)
                                               .arg(supportedVersion))
                             .toStdString());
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
void recoverInterruptedTransaction(const QString& path)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    db.execAndGet("SELECT count(*) FROM sqlite_master");
}

} // namespace

bool needsCreation(const QString& path)
{
    const QFileInfo info(path);
    return !info.exists() || (info.isFile() && info.size() == 0);
}

std::uint64_t inspect(const QString& path, std::uint64_t supportedVersion)
{
    try {
        try {
            return inspectReadOnly(path, supportedVersion);
        } catch (const SQLite::Exception& e) {
            if (!needsRecovery(e)) throw;
        }
        recoverInterruptedTransaction(path);
        return inspectReadOnly(path, supportedVersion);
    } catch (const SQLite::Exception& e) {
        throw RealmError(openFailure(path, QString::fromUtf8(e.what())).toStdString());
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

void createSchema(SQLite::Database& db, std::uint64_t version)
{
    db.exec("BEGIN IMMEDIATE");
    try {
        for (const TableInfo& table : currentTables()) db.exec(sql_text::createTable(table));
        setSchemaVersion(db, version);
        db.exec("COMMIT");
    } catch (...) {
        db.tryExec("ROLLBACK");
        throw;
    }
}

void useWriteAheadLog(SQLite::Database& db)
{
    db.execAndGet("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=NORMAL");
}

} // namespace realm_file
