#pragma once
// Checks and shapes of the database file itself, apart from the records in it.

#include <QString>

#include <cstdint>

namespace SQLite {
class Database;
}

namespace realm_file {

// True when opening must create the schema: no file, or an empty one left by a creation
// that never got to write anything.
bool needsCreation(const QString& path);

// Reads the stored schema version without writing to the file: the file must be a sound
// SQLite database at a version not above supportedVersion, and at that version it must hold
// every table and column of the current schema. Throws RealmError otherwise. The one write
// it may make is the rollback of a transaction an earlier run left unfinished.
std::uint64_t inspect(const QString& path, std::uint64_t supportedVersion);

// Throws RealmError when the connection could only open the file for reading.
void requireWritable(SQLite::Database& db, const QString& path);

// Creates the current tables and stores the version, in one transaction.
void createSchema(SQLite::Database& db, std::uint64_t version);
void setSchemaVersion(SQLite::Database& db, std::uint64_t version);

// WAL with synchronous=NORMAL: a commit costs no fsync, and a power cut can lose at most the
// last commits, never the file's consistency. Device and connection records are re-derived
// from the audio server on the next update cycle; at worst a reorder made just before the
// power cut has to be made again.
void useWriteAheadLog(SQLite::Database& db);

} // namespace realm_file
