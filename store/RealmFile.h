#pragma once
// Checks and shapes of the database file itself, apart from the records in it.

#include <QString>

#include <cstdint>

namespace SQLite {
class Database;
class Exception;
}

namespace realm_file {

// How long an opening waits by default for a lock another connection (or process) holds
// before it fails with "database is locked". The application's own opening waits far less and
// tries again from its event loop (RealmService::openWhenFree).
inline constexpr int kBusyTimeoutMs = 5000;
// How long an operation of the open handle waits for such a lock before it fails: it runs on
// the main thread, which must stay responsive while another program holds the file; its callers
// try again later.
inline constexpr int kWorkingBusyTimeoutMs = 25;

// Throws RealmError "Unable to open the database at path '<path>': <reason>".
[[noreturn]] void refuseToOpen(const QString& path, const QString& reason);
// The same for a failure SQLite reported; RealmBusyError when the file was held by another
// connection, which is no fault of the file.
[[noreturn]] void refuseToOpen(const QString& path, const SQLite::Exception& failure);

// Refuses, before SQLite touches it, a path that is not a regular file: a folder, a device,
// a pipe, a socket, or a link to any of those or to nothing. A path where nothing exists yet
// passes when its folder exists. Throws RealmError naming the path and what is wrong.
void requireRegularFileOrNothing(const QString& path);

// True when opening must create the schema: no file, or an empty one left by a creation
// that never got to write anything.
bool needsCreation(const QString& path);

// Reads the stored schema version without writing to the file: the file must be a sound
// SQLite database at a version not above supportedVersion, and at that version it must hold
// every table and column of the current schema. Throws RealmError otherwise. The one write
// it may make is the rollback of a transaction an earlier run left unfinished.
std::uint64_t inspect(const QString& path, std::uint64_t supportedVersion, int lockWaitMs = kBusyTimeoutMs);

// Throws RealmError when the connection could only open the file for reading.
void requireWritable(SQLite::Database& db, const QString& path);

// Inside a write transaction: whether the file holds any table yet, and its stored version.
bool hasTables(SQLite::Database& db);
std::uint64_t storedSchemaVersion(SQLite::Database& db);
// Inside a write transaction: creates the current tables and stores the version.
void createSchema(SQLite::Database& db, std::uint64_t version);
void setSchemaVersion(SQLite::Database& db, std::uint64_t version);
// Inside a write transaction, after any creation or migration: the indexes the current tables
// want, made where missing (a migration's new tables come without them).
void createIndexes(SQLite::Database& db);
// Whether the file holds every index createIndexes() makes.
bool hasIndexes(SQLite::Database& db);
// The error for a file written by a newer release.
[[noreturn]] void refuseNewerVersion(const QString& path, std::int64_t stored, std::uint64_t supportedVersion);

// WAL with synchronous=NORMAL: a commit costs no fsync, and a power cut can lose at most the
// last commits, never the file's consistency. That suits the update cycle, whose device and
// connection records are re-derived from the audio server; the user's own choices are
// committed with synchronous=FULL (Realm::write with Durability::full). Another process may
// be switching the file at the same moment: its switch counts as ours.
void useWriteAheadLog(SQLite::Database& db, int lockWaitMs = kBusyTimeoutMs);

} // namespace realm_file
