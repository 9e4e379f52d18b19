#pragma once
// A small object store on SQLite: one table per record type, keyed by the record's primary
// key, stored order is insertion order (rowid). One connection, used on the main thread.

#include "store/RealmFile.h"
#include "store/Records.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct sqlite3;
class WriteQueue;

class RealmError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString localizedDescription() const { return QString::fromUtf8(what()); }
};

// The database is held by another connection (another program's write transaction) longer
// than the handle waits. Nothing was changed; the same operation can succeed later.
class RealmBusyError : public RealmError {
public:
    using RealmError::RealmError;
};

// One record as the migration block sees it: properties addressed by name. A missing
// property reads as an invalid QVariant.
class MigrationObject {
public:
    virtual ~MigrationObject() = default;
    virtual QVariant value(const QString& property) const = 0;
    virtual void setValue(const QString& property, const QVariant& value) = 0;
};

class Migration {
public:
    virtual ~Migration() = default;
    // Calls block(oldObject, newObject) for every stored record of the type, in stored order.
    // oldObject is read-only; changes go to newObject. Both stay valid until the migration
    // block returns, so a later enumeration may still write to objects kept from an earlier one.
    virtual void enumerateObjects(const QString& typeName,
                                  const std::function<void(const MigrationObject& oldObject,
                                                           MigrationObject& newObject)>& block) = 0;
};

using MigrationBlock = std::function<void(Migration& migration, std::uint64_t oldSchemaVersion)>;

// How far a commit is on disk when write() returns. normal: in the write-ahead log, which a
// power cut may still lose (never the file's consistency); full: synced, it survives one.
enum class Durability { normal, full };

struct RealmConfiguration {
    QString fileURL; // path of the database file
    std::uint64_t schemaVersion = 0;
    MigrationBlock migrationBlock;
    bool deleteRealmIfMigrationNeeded = false;
};

class Realm : public QObject {
    Q_OBJECT
public:
    // Opens (creating or migrating) the file; throws RealmError and leaves the file as it was.
    // A lock another connection holds is waited for up to lockWait; after that the opening
    // throws RealmBusyError, and a later one may succeed.
    static std::unique_ptr<Realm> open(const RealmConfiguration& configuration,
                                       std::chrono::milliseconds lockWait = std::chrono::milliseconds(
                                           realm_file::kBusyTimeoutMs));

    static void setDefaultConfiguration(const RealmConfiguration& configuration);
    static RealmConfiguration defaultConfiguration();

    ~Realm() override;

    const RealmConfiguration& configuration() const { return configuration_; }

    // Every record of the type, in stored order.
    template <typename T> std::vector<T> objects() const;
    // The records whose property equals the value, in stored order; the database does the
    // filtering, so only the matching rows are read.
    template <typename T> std::vector<T> objectsWhere(const QString& property, const QVariant& value) const;
    // Lookup by primary key.
    template <typename T> std::optional<T> object(const QString& primaryKey) const;

    // Runs block in one transaction. Any failure rolls back and throws RealmError to the
    // caller. A nested call joins the outer transaction as a savepoint: its failure undoes only
    // its own changes, and the outermost call's durability holds for the whole. didChange()
    // follows each commit of an outermost write. While another process holds the write lock,
    // the transaction waits for it a few milliseconds, then throws RealmBusyError.
    void write(const std::function<void()>& block, Durability durability = Durability::normal);
    bool isInWriteTransaction() const;
    // Runs block's queries in one read transaction: they see one state of the file, and take
    // its read lock once instead of once per query. Inside a write or another read, block
    // just runs. block must not write: write() inside it throws RealmError. A failure of
    // block ends the transaction and reaches the caller unchanged.
    void read(const std::function<void()>& block) const;

    // Inside a write transaction only. add throws when the primary key exists.
    template <typename T> void add(const T& record);
    // Writes every property of the record with the same primary key (throws when missing).
    template <typename T> void update(const T& record);
    // Deletes the record with the same primary key (throws when missing).
    template <typename T> void remove(const T& record);

    // Where every write that may meet a held file goes: in order, kept until it is free.
    WriteQueue& writeQueue() { return *writeQueue_; }
    const WriteQueue& writeQueue() const { return *writeQueue_; }

    // The raw connection, for tests that need to provoke failures.
    sqlite3* connection() const;

signals:
    void didChange();

private:
    struct Impl;
    explicit Realm(std::unique_ptr<Impl> impl, RealmConfiguration configuration);
    std::unique_ptr<Impl> impl_;
    RealmConfiguration configuration_;
    std::unique_ptr<WriteQueue> writeQueue_;
};

// A live query: re-runs on every access, so it always reflects the last commit.
template <typename T>
class Results {
public:
    using Predicate = std::function<bool(const T&)>;
    using Less = std::function<bool(const T&, const T&)>;

    explicit Results(const Realm& realm, Predicate filter = {}, Less sort = {})
        : realm_(&realm), filter_(std::move(filter)), sort_(std::move(sort)) {}

    Results filter(Predicate predicate) const
    {
        Predicate both = filter_ ? Predicate([a = filter_, b = std::move(predicate)](const T& r) { return a(r) && b(r); })
                                 : std::move(predicate);
        return Results(*realm_, std::move(both), sort_);
    }
    // Stable sort by one property.
    template <typename Key> Results sorted(Key T::*property, bool ascending = true) const
    {
        return Results(*realm_, filter_, [property, ascending](const T& a, const T& b) {
            return ascending ? a.*property < b.*property : b.*property < a.*property;
        });
    }

    std::vector<T> toVector() const;
    const Realm& realm() const { return *realm_; }

private:
    const Realm* realm_;
    Predicate filter_;
    Less sort_;
};

#include "store/RealmResults.inl"
