/*
 * Builds, once per record type, the schema that maps each member to a same-named column, and gives
 * the QVariant conversions used when the file is created or migrated. The property helper picks a
 * Codec by the member's C++ type and wraps its conversions in closures over the member pointer.
 * makeSchema collects these in declaration order, which is also column order, with the first one
 * as primary key. fromRow and the bindTo closures move values straight between members and SQLite,
 * while the property_values functions do the same through QVariant keyed by PropertyKind, for code
 * that has only a property's name. Both routes store dates as UTC text, booleans as 1 or 0 and
 * integers as 64 bits.
 */
#include "store/RecordSchema.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <cstdint>
#include <optional>

// Linear search by exact name that returns null when the table has no such property;
// readOldRecords uses this to tell columns the current schema keeps from ones it dropped.
const PropertyInfo* TableInfo::find(const QString& property) const
{
    for (const PropertyInfo& info : properties)
        if (info.name == property) return &info;
    return nullptr;
}

namespace {

// An invalid variant and one holding a null value both count as absent, so normalized and bind
// treat either one as no value.
bool holdsValue(const QVariant& value) { return value.isValid() && !value.isNull(); }

// Dates are stored as ISO-8601 text in UTC with milliseconds: readable with any SQLite tool
// and exact to the precision QDateTime keeps.
QString dateText(const QDateTime& date) { return date.toUTC().toString(Qt::ISODateWithMs); }
// Parses the text that dateText writes and returns it in local time; text that does not parse
// gives an invalid QDateTime.
QDateTime dateFromText(const QString& text) { return QDateTime::fromString(text, Qt::ISODateWithMs).toLocalTime(); }

// Sized, so that text holding a NUL character comes back whole.
QString textOf(const SQLite::Column& column)
{
    const char* text = column.getText(); // before getBytes, which then counts the UTF-8 form
    return QString::fromUtf8(text, column.getBytes());
}

// Declared only, so a member whose type has no specialization below fails to compile in property
// rather than failing at run time.
template <typename M> struct Codec;

template <> struct Codec<QString> {
    static constexpr PropertyKind kind = PropertyKind::String;
    static QVariant to(const QString& v) { return v; }
    static QString from(const QVariant& v) { return v.toString(); }
    static QString load(const SQLite::Column& c) { return textOf(c); }
    static void bind(SQLite::Statement& s, int i, const QString& v) { s.bind(i, v.toStdString()); }
};

template <> struct Codec<std::optional<QString>> {
    static constexpr PropertyKind kind = PropertyKind::OptionalString;
    // nullopt becomes an invalid QVariant, the same form normalized gives an absent optional, so
    // get and property_values agree.
    static QVariant to(const std::optional<QString>& v) { return v ? QVariant(*v) : QVariant(); }
    static std::optional<QString> from(const QVariant& v)
    {
        return holdsValue(v) ? std::optional<QString>(v.toString()) : std::nullopt;
    }
    static std::optional<QString> load(const SQLite::Column& c)
    {
        return c.isNull() ? std::nullopt : std::optional<QString>(textOf(c));
    }
    static void bind(SQLite::Statement& s, int i, const std::optional<QString>& v)
    {
        // nullopt binds SQL NULL; OptionalString is the only kind whose column allows it.
        if (v)
            s.bind(i, v->toStdString());
        else
            s.bind(i);
    }
};

template <> struct Codec<bool> {
    static constexpr PropertyKind kind = PropertyKind::Bool;
    static QVariant to(bool v) { return v; }
    static bool from(const QVariant& v) { return v.toBool(); }
    // Any nonzero integer reads as true, while bind writes only 1 or 0.
    static bool load(const SQLite::Column& c) { return c.getInt64() != 0; }
    static void bind(SQLite::Statement& s, int i, bool v) { s.bind(i, std::int32_t(v ? 1 : 0)); }
};

template <> struct Codec<std::int32_t> {
    static constexpr PropertyKind kind = PropertyKind::Int;
    // Widened to qlonglong, the type normalized gives every Int value, so both integer widths look
    // alike through QVariant.
    static QVariant to(std::int32_t v) { return qlonglong(v); }
    static std::int32_t from(const QVariant& v) { return std::int32_t(v.toLongLong()); }
    // The stored 64-bit value is narrowed by a plain cast.
    static std::int32_t load(const SQLite::Column& c) { return std::int32_t(c.getInt64()); }
    static void bind(SQLite::Statement& s, int i, std::int32_t v) { s.bind(i, std::int64_t(v)); }
};

template <> struct Codec<std::int64_t> {
    static constexpr PropertyKind kind = PropertyKind::Int;
    static QVariant to(std::int64_t v) { return qlonglong(v); }
    static std::int64_t from(const QVariant& v) { return v.toLongLong(); }
    static std::int64_t load(const SQLite::Column& c) { return c.getInt64(); }
    static void bind(SQLite::Statement& s, int i, std::int64_t v) { s.bind(i, v); }
};

template <> struct Codec<QDateTime> {
    static constexpr PropertyKind kind = PropertyKind::Date;
    static QVariant to(const QDateTime& v) { return v; }
    static QDateTime from(const QVariant& v) { return v.toDateTime(); }
    // Goes through the same text form as bind, so a stored date reads back in local time.
    static QDateTime load(const SQLite::Column& c) { return dateFromText(textOf(c)); }
    static void bind(SQLite::Statement& s, int i, const QDateTime& v) { s.bind(i, dateText(v).toStdString()); }
};

// Makes one PropertyAccess whose closures capture only the member pointer; Codec<M> is chosen by
// the member's type, so get, set, load and bindTo share one conversion.
template <typename T, typename M>
PropertyAccess<T> property(const char* name, M T::*member)
{
    using C = Codec<M>;
    return {{QString::fromLatin1(name), C::kind},
            [member](const T& record) { return C::to(record.*member); },
            [member](T& record, const QVariant& value) { record.*member = C::from(value); },
            [member](T& record, const SQLite::Column& column) { record.*member = C::load(column); },
            [member](const T& record, SQLite::Statement& statement, int index) { C::bind(statement, index, record.*member); }};
}

// Copies each property's info into the table in the given order, so the TableInfo and the access
// list index the same properties; the table takes its name from T::typeName.
template <typename T>
RecordSchema<T> makeSchema(std::vector<PropertyAccess<T>> access)
{
    RecordSchema<T> schema;
    schema.table.name = QString::fromLatin1(T::typeName);
    for (const PropertyAccess<T>& p : access) schema.table.properties.push_back(p.info);
    schema.access = std::move(access);
    return schema;
}


// Returns the column as its storage class holds it, whatever the schema says: integer as
// qlonglong, real as double, text as QString and blob as bytes. NULL gives an invalid QVariant.
QVariant readRaw(const SQLite::Column& column)
{
    switch (column.getType()) {
    case SQLITE_INTEGER: return qlonglong(column.getInt64());
    case SQLITE_FLOAT: return column.getDouble();
    case SQLITE_TEXT: return QString::fromStdString(column.getString());
    case SQLITE_BLOB: return QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
    default: return {};
    }
}

} // namespace

template <> const RecordSchema<AudioDevice>& schemaOf<AudioDevice>()
{
    // Built once, on the first call. The order of the entries is the column order, and uid, being
    // first, is the primary key.
    static const RecordSchema<AudioDevice> schema = makeSchema<AudioDevice>({
        property("uid", &AudioDevice::uid),
        property("label", &AudioDevice::label),
        property("hasInput", &AudioDevice::hasInput),
        property("hasOutput", &AudioDevice::hasOutput),
        property("isConnected", &AudioDevice::isConnected),
        property("icon", &AudioDevice::icon),
        property("isInputVisible", &AudioDevice::isInputVisible),
        property("isOutputVisible", &AudioDevice::isOutputVisible),
        property("id", &AudioDevice::id),
        property("inputPriority", &AudioDevice::inputPriority),
        property("outputPriority", &AudioDevice::outputPriority),
        property("currentAliasUid", &AudioDevice::currentAliasUid),
    });
    return schema;
}

template <> const RecordSchema<MergedUidMapping>& schemaOf<MergedUidMapping>()
{
    // aliasUid, being first, is the primary key.
    static const RecordSchema<MergedUidMapping> schema = makeSchema<MergedUidMapping>({
        property("aliasUid", &MergedUidMapping::aliasUid),
        property("originalUid", &MergedUidMapping::originalUid),
        property("createdAt", &MergedUidMapping::createdAt),
    });
    return schema;
}

template <> const RecordSchema<Combo>& schemaOf<Combo>()
{
    // uuid, being first, is the primary key.
    static const RecordSchema<Combo> schema = makeSchema<Combo>({
        property("uuid", &Combo::uuid),
        property("label", &Combo::label),
        property("preferredInputUid", &Combo::preferredInputUid),
        property("preferredOutputUid", &Combo::preferredOutputUid),
        property("debugString", &Combo::debugString),
    });
    return schema;
}

template <typename T>
T RecordSchema<T>::fromRow(const SQLite::Statement& row) const
{
    T record;
    // Column i is loaded by property i, so the statement has to list every column in declaration
    // order, as sql_text::selectAll does.
    for (std::size_t i = 0; i < access.size(); ++i) access[i].load(record, row.getColumn(int(i)));
    return record;
}

// fromRow is defined only in this file, so each record type it serves is instantiated here.
template struct RecordSchema<AudioDevice>;
template struct RecordSchema<MergedUidMapping>;
template struct RecordSchema<Combo>;

const std::vector<TableInfo>& currentTables()
{
    // Tables are created and migrated in this order.
    static const std::vector<TableInfo> tables{schemaOf<AudioDevice>().table, schemaOf<MergedUidMapping>().table,
                                               schemaOf<Combo>().table};
    return tables;
}

namespace property_values {

QVariant zeroValue(PropertyKind kind)
{
    switch (kind) {
    // Required text defaults to empty, optional text to null.
    case PropertyKind::String: return QString(QLatin1String(""));
    case PropertyKind::OptionalString: return {};
    case PropertyKind::Bool: return false;
    case PropertyKind::Int: return qlonglong(0);
    // The epoch, given in local time as dateFromText returns dates.
    case PropertyKind::Date: return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).toLocalTime();
    }
    return {};
}

QVariant normalized(PropertyKind kind, const QVariant& value)
{
    // An absent value takes the kind's zero value, which for OptionalString stays null.
    if (!holdsValue(value)) return zeroValue(kind);
    switch (kind) {
    case PropertyKind::String:
    case PropertyKind::OptionalString: return value.toString();
    case PropertyKind::Bool: return value.toBool();
    case PropertyKind::Int: return value.toLongLong();
    case PropertyKind::Date:
        // Text, which is how readRaw returns a stored date, is parsed in the stored format; other
        // variants go through QDateTime conversion.
        if (value.typeId() == QMetaType::QString) return dateFromText(value.toString());
        return value.toDateTime();
    }
    return {};
}

void bind(SQLite::Statement& statement, int index, PropertyKind kind, const QVariant& value)
{
    // An absent optional string normalizes to an invalid variant and is bound as NULL.
    const QVariant v = normalized(kind, value);
    if (!holdsValue(v)) {
        statement.bind(index);
        return;
    }
    switch (kind) {
    case PropertyKind::String:
    case PropertyKind::OptionalString: statement.bind(index, v.toString().toStdString()); break;
    case PropertyKind::Bool: statement.bind(index, std::int32_t(v.toBool() ? 1 : 0)); break;
    case PropertyKind::Int: statement.bind(index, std::int64_t(v.toLongLong())); break;
    case PropertyKind::Date: statement.bind(index, dateText(v.toDateTime()).toStdString()); break;
    }
}

// Schema-typed read. A stored NULL in a required column comes back as its zero value, and an
// integer 1 stored for a Bool property reads as true.
QVariant read(const SQLite::Column& column, PropertyKind kind) { return normalized(kind, readRaw(column)); }

QVariant readDeclared(const SQLite::Column& column, const QString& declaredType)
{
    const QVariant raw = readRaw(column);
    // SQLite returns a column declared with a type containing BOOL, as columnType declares Bool
    // properties, as an integer. This gives it back as a bool, so boolOr in the migration
    // recognises a dropped flag column.
    if (declaredType.contains(QLatin1String("BOOL"), Qt::CaseInsensitive) && raw.typeId() == QMetaType::LongLong)
        return raw.toBool();
    return raw;
}

QString columnType(PropertyKind kind)
{
    switch (kind) {
    // Only OptionalString columns accept NULL.
    case PropertyKind::String: return QStringLiteral("TEXT NOT NULL");
    case PropertyKind::OptionalString: return QStringLiteral("TEXT");
    case PropertyKind::Bool: return QStringLiteral("BOOLEAN NOT NULL");
    case PropertyKind::Int: return QStringLiteral("INTEGER NOT NULL");
    case PropertyKind::Date: return QStringLiteral("DATETIME NOT NULL");
    }
    return {};
}

} // namespace property_values
