#include "store/Realm.h"

#include "store/WriteQueue.h"
#include "store/Log.h"
#include "store/RealmFile.h"
#include "store/RecordSchema.h"
#include "store/SchemaUpgrade.h"
#include "store/SqlText.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <map>

namespace {

RealmConfiguration& defaultConfigurationStorage()
{
    static RealmConfiguration configuration;
    return configuration;
}

// Turns whatever a failed operation threw into the store's own error type.
[[noreturn]] void rethrowAsRealmError()
{
    try {
        throw;
    } catch (const RealmError&) {
        throw;
    } catch (const SQLite::Exception& e) {
        if ((e.getErrorCode() & 0xff) == SQLITE_BUSY) throw RealmBusyError(e.what());
        throw RealmError(e.what());
    } catch (const std::exception& e) {
        throw RealmError(e.what());
    } catch (...) {
        throw RealmError("Unknown error in a database operation");
    }
}

// Leaves a cached statement ready for its next use, however the current one ends. Every use
// binds all of its parameters, so old bindings need no clearing.
class StatementUse {
public:
    explicit StatementUse(SQLite::Statement& statement) : statement_(statement) {}
    ~StatementUse() { statement_.tryReset(); }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    SQLite::Statement& operator*() const { return statement_; }
    SQLite::Statement* operator->() const { return &statement_; }

private:
    SQLite::Statement& statement_;
};

void requireOneChange(int changed, const TableInfo& table, const QString& primaryKey, const char* operation)
{
    if (changed == 0)
        throw RealmError(std::string("Cannot ") + operation + " the record of type '" + table.name.toStdString() +
                         "' with primary key '" + primaryKey.toStdString() + "': it does not exist");
}

} // namespace

struct Realm::Impl {
    Impl(const QString& path, int lockWaitMs)
        : db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, lockWaitMs)
    {
    }

    SQLite::Statement& statement(const std::string& sql)
    {
        auto found = statements.find(sql);
        if (found == statements.end()) found = statements.emplace(sql, std::make_unique<SQLite::Statement>(db, sql)).first;
        return *found->second;
    }

    // Runs one change statement with the values bind() supplies; returns the rows changed.
    int execute(const std::string& sql, const std::function<void(SQLite::Statement&)>& bind)
    {
        try {
            StatementUse use(statement(sql));
            bind(*use);
            return use->exec();
        } catch (...) {
            rethrowAsRealmError();
        }
    }

    // Runs a statement without values through the cache (a transaction's begin or commit, once
    // per write: preparing it anew each time would cost more than running it).
    void run(const std::string& sql)
    {
        StatementUse use(statement(sql));
        use->exec();
    }

    // Every row of a query with the values bind() supplies, as records.
    template <typename T>
    std::vector<T> records(const std::string& sql, const std::function<void(SQLite::Statement&)>& bind)
    {
        try {
            StatementUse query(statement(sql));
            bind(*query);
            std::vector<T> found;
            while (query->executeStep()) found.push_back(schemaOf<T>().fromRow(*query));
            return found;
        } catch (...) {
            rethrowAsRealmError();
        }
    }

    void requireWriteTransaction(const char* operation) const
    {
        if (writeDepth == 0)
            throw RealmError(std::string("Cannot ") + operation + " a record outside of a write transaction");
    }

    SQLite::Database db;
    // Declared after db, so the statements are finalized before the connection closes.
    std::map<std::string, std::unique_ptr<SQLite::Statement>> statements;
    int writeDepth = 0;
    int readDepth = 0;
};

std::unique_ptr<Realm> Realm::open(const RealmConfiguration& configuration, std::chrono::milliseconds lockWait)
{
    const QString& path = configuration.fileURL;
    const int lockWaitMs = int(lockWait.count());
    try {
        realm_file::requireRegularFileOrNothing(path);
        if (!realm_file::needsCreation(path)) {
            // Read-only first: a file this build refuses is never written to (a transaction an
            // earlier run left unfinished is rolled back, as any opening would). Whether to
            // create or migrate is decided again under the write lock.
            const std::uint64_t storedVersion = realm_file::inspect(path, configuration.schemaVersion, lockWaitMs);
            if (!realm_file::needsCreation(path) && storedVersion < configuration.schemaVersion &&
                configuration.deleteRealmIfMigrationNeeded)
                QFile::remove(path);
        }
        auto impl = std::make_unique<Impl>(path, lockWaitMs);
        realm_file::requireWritable(impl->db, path);
        bringSchemaUpToDate(impl->db, configuration);
        realm_file::useWriteAheadLog(impl->db, lockWaitMs);
        impl->db.setBusyTimeout(realm_file::kWorkingBusyTimeoutMs);
        return std::unique_ptr<Realm>(new Realm(std::move(impl), configuration));
    } catch (const RealmError&) {
        throw;
    } catch (const SQLite::Exception& e) {
        realm_file::refuseToOpen(path, e);
    } catch (const std::exception& e) {
        realm_file::refuseToOpen(path, QString::fromUtf8(e.what()));
    } catch (...) {
        realm_file::refuseToOpen(path, QStringLiteral("unknown error"));
    }
}

void Realm::setDefaultConfiguration(const RealmConfiguration& configuration)
{
    defaultConfigurationStorage() = configuration;
}

RealmConfiguration Realm::defaultConfiguration() { return defaultConfigurationStorage(); }

Realm::Realm(std::unique_ptr<Impl> impl, RealmConfiguration configuration)
    : impl_(std::move(impl)), configuration_(std::move(configuration)), writeQueue_(std::make_unique<WriteQueue>(*this))
{
}

Realm::~Realm() = default;

sqlite3* Realm::connection() const { return impl_->db.getHandle(); }


bool Realm::isInWriteTransaction() const { return impl_->writeDepth > 0; }

namespace {

// Sets the connection's sync level for one outermost transaction and puts NORMAL back after
// it, committed or not (SQLite takes no change of the level inside a transaction).
class SyncLevel {
public:
    SyncLevel(SQLite::Database& db, Durability durability) : db_(durability == Durability::full ? &db : nullptr)
    {
        if (db_) db_->exec("PRAGMA synchronous=FULL");
    }
    ~SyncLevel()
    {
        if (db_) db_->tryExec("PRAGMA synchronous=NORMAL");
    }
    SyncLevel(const SyncLevel&) = delete;
    SyncLevel& operator=(const SyncLevel&) = delete;

private:
    SQLite::Database* db_;
};

} // namespace

void Realm::write(const std::function<void()>& block, Durability durability)
{
    // A read transaction cannot become a write one without the risk of a busy snapshot.
    if (impl_->readDepth > 0) throw RealmError("Cannot write inside a read transaction");
    // A nested write is a savepoint of the outer transaction: its failure undoes only its
    // own changes, and only the outermost commit notifies.
    const bool outermost = impl_->writeDepth == 0;
    std::optional<SyncLevel> syncLevel;
    try {
        // Some failures (a full disk, an I/O error) make SQLite roll back the whole
        // transaction; a savepoint then would start a transaction of its own and commit it.
        if (!outermost && sqlite3_get_autocommit(impl_->db.getHandle()))
            throw RealmError("The enclosing write transaction was rolled back by an earlier failure");
        if (outermost) syncLevel.emplace(impl_->db, durability);
        impl_->run(outermost ? "BEGIN IMMEDIATE" : "SAVEPOINT nested_write");
    } catch (...) {
        rethrowAsRealmError();
    }
    ++impl_->writeDepth;
    try {
        block();
        impl_->run(outermost ? "COMMIT" : "RELEASE nested_write");
    } catch (...) {
        --impl_->writeDepth;
        if (outermost)
            impl_->db.tryExec("ROLLBACK");
        else
            impl_->db.tryExec("ROLLBACK TO nested_write; RELEASE nested_write");
        rethrowAsRealmError();
    }
    --impl_->writeDepth;
    syncLevel.reset();
    if (!outermost) return;
    // The write is committed: an observer that fails to read afterwards (a view redrawing) must
    // not make it look failed to the writer, nor reach the event loop.
    try {
        emit didChange();
    } catch (const std::exception& error) {
        log(QStringLiteral("⚠️ ERROR - after a database write: ") + QString::fromUtf8(error.what()));
    }
}

void Realm::read(const std::function<void()>& block) const
{
    if (impl_->writeDepth > 0 || impl_->readDepth > 0) {
        block();
        return;
    }
    try {
        impl_->run("BEGIN");
    } catch (...) {
        rethrowAsRealmError();
    }
    ++impl_->readDepth;
    try {
        block();
    } catch (...) {
        --impl_->readDepth;
        impl_->db.tryExec("ROLLBACK");
        throw;
    }
    --impl_->readDepth;
    try {
        impl_->run("COMMIT");
    } catch (...) {
        impl_->db.tryExec("ROLLBACK");
        rethrowAsRealmError();
    }
}

template <typename T>
std::vector<T> Realm::objects() const
{
    static const std::string sql = sql_text::selectAll(schemaOf<T>().table);
    return impl_->records<T>(sql, [](SQLite::Statement&) {});
}

template <typename T>
std::vector<T> Realm::objectsWhere(const QString& property, const QVariant& value) const
{
    const RecordSchema<T>& schema = schemaOf<T>();
    const auto access = std::find_if(schema.access.begin(), schema.access.end(),
                                     [&](const PropertyAccess<T>& a) { return a.info.name == property; });
    if (access == schema.access.end())
        throw RealmError("Type '" + schema.table.name.toStdString() + "' has no property '" + property.toStdString() + "'");
    // One text per property, made once: the cycle filters on every call.
    static const std::vector<std::string> sqlByProperty = [&schema] {
        std::vector<std::string> texts;
        for (const PropertyAccess<T>& a : schema.access) texts.push_back(sql_text::selectWhere(schema.table, a.info));
        return texts;
    }();
    const std::string& sql = sqlByProperty[std::size_t(access - schema.access.begin())];
    return impl_->records<T>(sql, [&](SQLite::Statement& query) {
        property_values::bind(query, 1, access->info.kind, value);
    });
}

template <typename T>
std::optional<T> Realm::object(const QString& primaryKey) const
{
    const RecordSchema<T>& schema = schemaOf<T>();
    try {
        static const std::string sql = sql_text::selectByKey(schema.table);
        StatementUse query(impl_->statement(sql));
        property_values::bind(*query, 1, schema.access.front().info.kind, primaryKey);
        if (!query->executeStep()) return std::nullopt;
        return schema.fromRow(*query);
    } catch (...) {
        rethrowAsRealmError();
    }
}

template <typename T>
void Realm::add(const T& record)
{
    const RecordSchema<T>& schema = schemaOf<T>();
    impl_->requireWriteTransaction("add");
    if (object<T>(record.primaryKey()))
        throw RealmError("Attempting to create a record of type '" + schema.table.name.toStdString() +
                         "' with an existing primary key value '" + record.primaryKey().toStdString() + "'");
    static const std::string sql = sql_text::insert(schema.table);
    impl_->execute(sql, [&](SQLite::Statement& insert) {
        for (std::size_t i = 0; i < schema.access.size(); ++i)
            schema.access[i].bindTo(record, insert, int(i + 1));
    });
}

template <typename T>
void Realm::update(const T& record)
{
    const RecordSchema<T>& schema = schemaOf<T>();
    impl_->requireWriteTransaction("update");
    static const std::string sql = sql_text::updateByKey(schema.table);
    const int changed = impl_->execute(sql, [&](SQLite::Statement& update) {
        const std::size_t count = schema.access.size();
        for (std::size_t i = 1; i < count; ++i)
            schema.access[i].bindTo(record, update, int(i));
        property_values::bind(update, int(count), schema.access.front().info.kind, record.primaryKey());
    });
    requireOneChange(changed, schema.table, record.primaryKey(), "update");
}

template <typename T>
void Realm::remove(const T& record)
{
    const RecordSchema<T>& schema = schemaOf<T>();
    impl_->requireWriteTransaction("delete");
    static const std::string sql = sql_text::deleteByKey(schema.table);
    const int changed = impl_->execute(sql, [&](SQLite::Statement& remove) {
        property_values::bind(remove, 1, schema.access.front().info.kind, record.primaryKey());
    });
    requireOneChange(changed, schema.table, record.primaryKey(), "delete");
}

#define TAVIMOR_INSTANTIATE_RECORD_OPERATIONS(T)                                                                       \
    template std::vector<T> Realm::objects<T>() const;                                                                  \
    template std::vector<T> Realm::objectsWhere<T>(const QString&, const QVariant&) const;                              \
    template std::optional<T> Realm::object<T>(const QString&) const;                                                   \
    template void Realm::add<T>(const T&);                                                                              \
    template void Realm::update<T>(const T&);                                                                           \
    template void Realm::remove<T>(const T&);

TAVIMOR_INSTANTIATE_RECORD_OPERATIONS(AudioDevice)
TAVIMOR_INSTANTIATE_RECORD_OPERATIONS(MergedUidMapping)
TAVIMOR_INSTANTIATE_RECORD_OPERATIONS(Combo)
