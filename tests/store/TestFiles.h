#pragma once
// Database files for the tests: the shapes older releases left behind, made with plain SQL,
// and current files to damage.

#include "store/Realm.h"

#include <QString>
#include <QVariant>

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>

namespace test_files {

// A file at the given schema version (0 to 3) with that version's AudioDevice and Combo
// tables and no rows. Version 0 stores the combo text as "degbugString", versions 0 and 1 keep
// one "isVisible", versions before 3 have no priorities; no version has MergedUidMapping.
SQLite::Database createFile(const QString& path, int version);

// Inserts one row; values are bound in column order, an invalid QVariant as NULL.
void insert(SQLite::Database& db, const char* table, std::initializer_list<const char*> columns,
            std::initializer_list<QVariant> values);

// A current file holding `count` devices, in rollback-journal mode so that its content is all
// in the one file.
void makeCurrentFile(const QString& path, int count);

// A version-1 file with three output devices "usb-a" (A), "usb-b" (B) and "usb-c" (C), the last
// one hidden. Migrated once, C ends hidden with output priority 2; migrated a second time
// (as a current file), it would come out visible.
void makeVersionOneFile(const QString& path);

std::int64_t userVersion(const QString& path);

// The application's configuration on the file, counting the runs of its migration block.
RealmConfiguration countingConfiguration(const QString& path, std::atomic<int>& blockRuns);

// Copies the file at `from` to `to` as a crash in the middle of a transaction leaves it: the
// changes made by `change` partly written into the file, and beside it the journal that
// rolls them back. `from` itself keeps its content.
void copyWithUnfinishedTransaction(const QString& from, const QString& to,
                                   const std::function<void(SQLite::Database&)>& change);

} // namespace test_files
