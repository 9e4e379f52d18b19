#pragma once
// Brings an older file to the current schema in one transaction: the new tables are made,
// the columns that survive are copied by name (a new property takes its type's zero value),
// the migration block edits the new objects, and the version is stored. Any failure rolls
// everything back, so the file keeps its old version and data.

#include "store/Realm.h"

namespace SQLite {
class Database;
}

void upgradeSchema(SQLite::Database& db, const RealmConfiguration& configuration, std::uint64_t oldVersion);
