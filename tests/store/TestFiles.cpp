#include "TestFiles.h"

#include "store/RealmService.h"

#include <SQLiteCpp/Statement.h>

#include <QFile>
#include <QStringList>

namespace test_files {

SQLite::Database createFile(const QString& path, int version)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // Versions 0 and 1 get a single "isVisible" column, later versions one per direction; only
    // version 3 and up get the two priority columns.
    const char* visibility = version <= 1 ? R"("isVisible" BOOLEAN)"
                                          : R"("isInputVisible" BOOLEAN NOT NULL, "isOutputVisible" BOOLEAN NOT NULL)";
    const char* priorities =
        version >= 3 ? R"(, "inputPriority" INTEGER NOT NULL, "outputPriority" INTEGER NOT NULL)" : "";
    db.exec(std::string(R"(CREATE TABLE "AudioDevice" ("uid" TEXT NOT NULL PRIMARY KEY, "label" TEXT NOT NULL, )"
                        R"("hasInput" BOOLEAN NOT NULL, "hasOutput" BOOLEAN NOT NULL, "isConnected" BOOLEAN NOT NULL, )"
                        R"("icon" TEXT NOT NULL, )") +
            visibility + R"(, "id" INTEGER NOT NULL)" + priorities + R"(, "currentAliasUid" TEXT))");
    db.exec(std::string(R"(CREATE TABLE "Combo" ("uuid" TEXT NOT NULL PRIMARY KEY, "label" TEXT NOT NULL, )"
                        R"("preferredInputUid" TEXT, "preferredOutputUid" TEXT, )") +
            (version == 0 ? R"("degbugString" TEXT))" : R"("debugString" TEXT))"));
    // The version is stored in the header field that userVersion() reads back.
    db.exec("PRAGMA user_version=" + std::to_string(version));
    return db;
}

void insert(SQLite::Database& db, const char* table, std::initializer_list<const char*> columns,
            std::initializer_list<QVariant> values)
{
    QStringList names;
    QStringList marks;
    for (const char* column : columns) {
        names << QStringLiteral("\"%1\"").arg(QString::fromLatin1(column));
        marks << QStringLiteral("?");
    }
    // For table AudioDevice with columns uid and label this builds INSERT INTO "AudioDevice"
    // ("uid","label") VALUES (?,?).
    SQLite::Statement statement(db, QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                                        .arg(QString::fromLatin1(table), names.join(QLatin1Char(',')),
                                             marks.join(QLatin1Char(',')))
                                        .toStdString());
    // SQLite parameters are numbered from 1.
    int index = 1;
    for (const QVariant& value : values) {
        // Strings are bound as text and an invalid QVariant as NULL; anything else goes through
        // toLongLong, so the bools of makeVersionOneFile are stored as 1 and 0.
        if (!value.isValid())
            statement.bind(index);
        else if (value.typeId() == QMetaType::QString)
            statement.bind(index, value.toString().toStdString());
        else
            statement.bind(index, std::int64_t(value.toLongLong()));
        ++index;
    }
    statement.exec();
}

void makeVersionOneFile(const QString& path)
{
    SQLite::Database db = createFile(path, 1);
    const struct {
        const char* uid;
        const char* label;
        bool visible;
    } devices[] = {{"usb-a", "A", true}, {"usb-b", "B", true}, {"usb-c", "C", false}};
    for (const auto& d : devices)
        insert(db, "AudioDevice", {"uid", "label", "hasInput", "hasOutput", "isConnected", "icon", "isVisible", "id"},
               {QString::fromLatin1(d.uid), QString::fromLatin1(d.label), false, true, false, QString(), d.visible, 0});
}

void makeCurrentFile(const QString& path, int count)
{
    {
        RealmConfiguration configuration = defaultRealmConfiguration();
        configuration.fileURL = path;
        const std::unique_ptr<Realm> realm = Realm::open(configuration);
        realm->write([&] {
            for (int i = 0; i < count; ++i) {
                AudioDevice d;
                d.uid = QStringLiteral("device-%1").arg(i);
                d.label = QString(64, QLatin1Char('x'));
                realm->add(d);
            }
        });
    }
    SQLite::Database(path.toStdString(), SQLite::OPEN_READWRITE).exec("PRAGMA journal_mode=DELETE");
}

RealmConfiguration countingConfiguration(const QString& path, std::atomic<int>& blockRuns)
{
    RealmConfiguration c = defaultRealmConfiguration();
    c.fileURL = path;
    // The default block is captured by value and the counter by reference, so the counter must
    // outlive the configuration; each run counts first, then delegates.
    c.migrationBlock = [&blockRuns, block = c.migrationBlock](Migration& m, std::uint64_t v) {
        ++blockRuns;
        block(m, v);
    };
    return c;
}

std::int64_t userVersion(const QString& path)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    return db.execAndGet("PRAGMA user_version").getInt64();
}

void copyWithUnfinishedTransaction(const QString& from, const QString& to,
                                   const std::function<void(SQLite::Database&)>& change)
{
    SQLite::Database db(from.toStdString(), SQLite::OPEN_READWRITE);
    db.exec("PRAGMA journal_mode=DELETE");
    // A cache of ten pages cannot hold the roughly 400 KB of random filler, so SQLite writes
    // changed pages into the main file while the journal keeps the originals.
    db.exec("PRAGMA cache_size=10"); // small, so that the changes spill into the file itself
    db.exec("BEGIN");
    change(db);
    // More than the cache holds: the transaction's pages reach the file before any commit.
    db.exec("CREATE TABLE filler (x BLOB)");
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
            "INSERT INTO filler SELECT randomblob(1000) FROM n");
    // The file and its "-journal" are copied while the transaction is open; the ROLLBACK
    // afterwards restores `from` from its own journal.
    QFile::copy(from, to);
    QFile::copy(from + QStringLiteral("-journal"), to + QStringLiteral("-journal"));
    db.exec("ROLLBACK");
}

} // namespace test_files
