#pragma once
// Brings the file to the current schema in one write transaction, deciding by what the file
// holds once the write lock is taken: an empty file gets the current tables and version; an
// older file is migrated (the new tables are made, the columns that survive are copied by
// name, a new property takes its type's zero value, the migration block edits the new
// objects, and the version is stored); a current one is left alone; a newer one is refused.
// Any failure rolls everything back, so the file keeps its old version and data.

#include "store/Realm.h"

namespace SQLite {
class Database;
}

void bringSchemaUpToDate(SQLite::Database& db, const RealmConfiguration& configuration);
