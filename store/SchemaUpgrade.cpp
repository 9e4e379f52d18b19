/*
 * Carries out an upgrade of the file under one write lock. For each current table, StoredMigration
 * reads every stored row into a pair: a read-only StoredObject holding each old column by name,
 * and an UpgradedObject holding exactly the current properties in order. The new object is filled
 * from same-named old columns or with zero values. The migration block then edits the new objects,
 * and store drops and recreates each table and inserts them; only after that is the new version
 * written. bringSchemaUpToDate chooses between creating, refusing, upgrading or only adding
 * indexes, and rolls back on any exception.
 */
#include "store/SchemaUpgrade.h"

#include "store/RealmFile.h"
#include "store/RecordSchema.h"
#include "store/SqlText.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QHash>

#include <map>

namespace {

// A record as the older file stored it: every column it had, by name.
class StoredObject : public MigrationObject {
public:
    explicit StoredObject(QHash<QString, QVariant> values) : values_(std::move(values)) {}
    QVariant value(const QString& property) const override { return values_.value(property); }
    void setValue(const QString& property, const QVariant&) override
    {
        // Old objects are read-only, so a migration step that writes one fails the whole upgrade.
        throw RealmError("Cannot change the property '" + property.toStdString() + "' of an old object");
    }

private:
    QHash<QString, QVariant> values_;
};

// A record as it will be stored: exactly the properties of the current schema.
class UpgradedObject : public MigrationObject {
public:
    UpgradedObject(const TableInfo& table, std::vector<QVariant> values) : table_(&table), values_(std::move(values)) {}

    QVariant value(const QString& property) const override
    {
        const std::size_t index = indexOf(property);
        // indexOf returns the property count for an unknown name, so reading such a name gives an
        // invalid variant instead of failing.
        return index < values_.size() ? values_[index] : QVariant();
    }
    void setValue(const QString& property, const QVariant& value) override
    {
        const std::size_t index = indexOf(property);
        if (index >= values_.size())
            throw RealmError("The type '" + table_->name.toStdString() + "' has no property '" + property.toStdString() + "'");
        // Values are normalized to the property's kind as they are set, so store can bind whatever
        // a step writes; for example, a null set on a required Int becomes 0.
        values_[index] = property_values::normalized(table_->properties[index].kind, value);
    }
    const std::vector<QVariant>& values() const { return values_; }

private:
    std::size_t indexOf(const QString& property) const
    {
        // Linear scan; a result equal to the property count means the name was not found.
        std::size_t i = 0;
        while (i < table_->properties.size() && table_->properties[i].name != property) ++i;
        return i;
    }
    const TableInfo* table_;
    std::vector<QVariant> values_;
};

struct MigratingRecord {
    StoredObject oldObject;
    UpgradedObject newObject;
};

std::vector<MigratingRecord> readOldRecords(SQLite::Database& db, const TableInfo& table)
{
    std::vector<MigratingRecord> records;
    // A table the older file lacks yields no records, and store then creates it empty.
    if (!db.tableExists(table.name.toStdString())) return records;

    // SELECT * takes whatever columns the old file had, and rowid order keeps the rows in
    // insertion order through the rewrite.
    SQLite::Statement query(db, "SELECT * FROM " + sql_text::quoted(table.name) + " ORDER BY rowid");
    const int columnCount = query.getColumnCount();
    while (query.executeStep()) {
        QHash<QString, QVariant> old;
        for (int i = 0; i < columnCount; ++i) {
            const QString name = QString::fromUtf8(query.getColumnName(i));
            const PropertyInfo* current = table.find(name);
            // Columns the current schema knows are read as their current kind, so a NULL in one
            // becomes its zero value; other columns keep their stored type.
            old.insert(name, current ? property_values::read(query.getColumn(i), current->kind)
                                     : property_values::readDeclared(query.getColumn(i),
                                                                     QString::fromUtf8(query.getColumnDeclaredType(i))));
        }
        std::vector<QVariant> upgraded;
        for (const PropertyInfo& p : table.properties)
            upgraded.push_back(old.contains(p.name) ? old.value(p.name) : property_values::zeroValue(p.kind));
        records.push_back({StoredObject(std::move(old)), UpgradedObject(table, std::move(upgraded))});
    }
    return records;
}

class StoredMigration : public Migration {
public:
    explicit StoredMigration(SQLite::Database& db)
    {
        // Every current table is read before the block runs, so enumerateObjects finds each type
        // even when the file lacked its table.
        for (const TableInfo& table : currentTables()) records_.emplace(table.name, readOldRecords(db, table));
    }

    void enumerateObjects(const QString& typeName,
                          const std::function<void(const MigrationObject&, MigrationObject&)>& block) override
    {
        auto found = records_.find(typeName);
        if (found == records_.end()) throw RealmError("No record type named '" + typeName.toStdString() + "'");
        // The block receives the records in stored order, and changes to the new objects stay in
        // memory until store.
        for (MigratingRecord& record : found->second) block(record.oldObject, record.newObject);
    }

    void store(SQLite::Database& db) const
    {
        for (const TableInfo& table : currentTables()) {
            // Dropping and recreating gives each table exactly the current columns, leaving no
            // dropped ones behind.
            db.exec("DROP TABLE IF EXISTS " + sql_text::quoted(table.name));
            db.exec(sql_text::createTable(table));
            SQLite::Statement insert(db, sql_text::insert(table));
            for (const MigratingRecord& record : records_.at(table.name)) {
                const std::vector<QVariant>& values = record.newObject.values();
                for (std::size_t i = 0; i < values.size(); ++i)
                    property_values::bind(insert, int(i + 1), table.properties[i].kind, values[i]);
                insert.exec();
                // Resetting lets the one prepared statement insert the next record.
                insert.reset();
            }
        }
    }

private:
    std::map<QString, std::vector<MigratingRecord>> records_;
};

// Inside the caller's write transaction.
void upgradeSchema(SQLite::Database& db, const RealmConfiguration& configuration, std::uint64_t oldVersion)
{
    try {
        StoredMigration migration(db);
        if (configuration.migrationBlock) configuration.migrationBlock(migration, oldVersion);
        migration.store(db);
        // The version is written only after every table is stored, and inside the same
        // transaction.
        realm_file::setSchemaVersion(db, configuration.schemaVersion);
    } catch (const std::exception& e) {
        // Every failure is reported with the version it migrated from; the caller's rollback then
        // keeps the old data.
        throw RealmError(std::string("Migration from schema version ") + std::to_string(oldVersion) + " failed: " + e.what());
    } catch (...) {
        throw RealmError("Migration from schema version " + std::to_string(oldVersion) + " failed");
    }
}

} // namespace

void bringSchemaUpToDate(SQLite::Database& db, const RealmConfiguration& configuration)
{
    // A file that needs no change is left alone, without its write lock: a start while another
    // program holds that lock goes on, and its writes wait for it later.
    if (realm_file::hasTables(db) && realm_file::storedSchemaVersion(db) == configuration.schemaVersion &&
        realm_file::hasIndexes(db))
        return;
    // The write lock comes first and the version is read under it: a process that waited here
    // while another created or migrated the file sees that work done and does not repeat it.
    db.exec("BEGIN IMMEDIATE");
    try {
        // Read under the lock, before checking for tables.
        const std::uint64_t stored = realm_file::storedSchemaVersion(db);
        if (!realm_file::hasTables(db))
            realm_file::createSchema(db, configuration.schemaVersion);
        else if (stored > configuration.schemaVersion)
            realm_file::refuseNewerVersion(configuration.fileURL, std::int64_t(stored), configuration.schemaVersion);
        else if (stored < configuration.schemaVersion)
            upgradeSchema(db, configuration, stored);
        // Every path reaches this line, so a file whose version already matches but whose indexes
        // are missing takes none of the branches above and only gets its indexes here.
        realm_file::createIndexes(db);
        db.exec("COMMIT");
    } catch (...) {
        // tryExec keeps a failing rollback from replacing the original exception, which is then
        // rethrown.
        db.tryExec("ROLLBACK");
        throw;
    }
}
