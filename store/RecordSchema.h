#pragma once
// How each record type maps to its table: one column per property, named after it, in
// declaration order. Values travel as QVariant so that the migration can address any
// property by name and the same code binds, reads and converts every type.

#include "store/Records.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace SQLite {
class Column;
class Statement;
} // namespace SQLite

enum class PropertyKind { String, OptionalString, Bool, Int, Date };

struct PropertyInfo {
    QString name;
    PropertyKind kind;
};

// The type-independent part of a table: what creation, validation and migration need.
struct TableInfo {
    QString name;
    std::vector<PropertyInfo> properties; // the first one is the primary key

    const PropertyInfo* find(const QString& property) const;
};

template <typename T>
struct PropertyAccess {
    PropertyInfo info;
    std::function<QVariant(const T&)> get;
    std::function<void(T&, const QVariant&)> set;
    // Reads the column straight into the member: queries read every row, so they skip the
    // QVariant round trip.
    std::function<void(T&, const SQLite::Column&)> load;
    // Binds the member to a statement parameter as property_values::bind binds get()'s value,
    // without the QVariant round trip: every write binds every column.
    std::function<void(const T&, SQLite::Statement&, int)> bindTo;
};

template <typename T>
struct RecordSchema {
    TableInfo table;
    std::vector<PropertyAccess<T>> access;

    // The record in the current row of a statement that selects every column in order.
    T fromRow(const SQLite::Statement& row) const;
};

template <typename T> const RecordSchema<T>& schemaOf();

// The tables of the current schema, in creation order.
const std::vector<TableInfo>& currentTables();

namespace property_values {

// The value stored for a property whose column did not exist in an older file.
QVariant zeroValue(PropertyKind kind);
// value converted to the property's own type; null for an absent optional, the zero
// value for an absent required one.
QVariant normalized(PropertyKind kind, const QVariant& value);
void bind(SQLite::Statement& statement, int index, PropertyKind kind, const QVariant& value);
QVariant read(const SQLite::Column& column, PropertyKind kind);
// A column of unknown meaning, typed by the type it was declared with.
QVariant readDeclared(const SQLite::Column& column, const QString& declaredType);
QString columnType(PropertyKind kind);

} // namespace property_values
