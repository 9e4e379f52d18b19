/*
 * Builds the SQL text for each table from its TableInfo. Every identifier is double-quoted, every
 * column list follows declaration order, and the first property is the key. This keeps parameter
 * and column positions in line with RecordSchema::fromRow and with the bind order of
 * PropertyAccess. The key-based statements need a table with at least one property.
 */
#include "store/SqlText.h"

#include <QStringList>

namespace sql_text {

std::string quoted(const QString& identifier)
{
    QString escaped = identifier;
    // Embedded double quotes are doubled, so the name a"b becomes "a""b".
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return (QLatin1Char('"') + escaped + QLatin1Char('"')).toStdString();
}

namespace {

QString columnList(const TableInfo& table)
{
    QStringList names;
    for (const PropertyInfo& p : table.properties) names << QString::fromStdString(quoted(p.name));
    return names.join(QLatin1Char(','));
}

// front() makes the first property the key, and the caller binds it to this one parameter.
std::string keyCondition(const TableInfo& table) { return " WHERE " + quoted(table.properties.front().name) + "=?"; }

} // namespace

std::string createTable(const TableInfo& table)
{
    QStringList columns;
    for (const PropertyInfo& p : table.properties) {
        QString column = QString::fromStdString(quoted(p.name)) + QLatin1Char(' ') + property_values::columnType(p.kind);
        // Compares addresses, so only the first entry becomes the key even if names repeat.
        if (&p == &table.properties.front()) column += QLatin1String(" PRIMARY KEY");
        columns << column;
    }
    return "CREATE TABLE " + quoted(table.name) + " (" + columns.join(QLatin1Char(',')).toStdString() + ")";
}

std::string selectAll(const TableInfo& table)
{
    return "SELECT " + columnList(table).toStdString() + " FROM " + quoted(table.name) + " ORDER BY rowid";
}

std::string selectByKey(const TableInfo& table)
{
    return "SELECT " + columnList(table).toStdString() + " FROM " + quoted(table.name) + keyCondition(table);
}

std::string selectWhere(const TableInfo& table, const PropertyInfo& property)
{
    return "SELECT " + columnList(table).toStdString() + " FROM " + quoted(table.name) + " WHERE " +
           quoted(property.name) + "=? ORDER BY rowid";
}

std::string insert(const TableInfo& table)
{
    QStringList marks;
    for (std::size_t i = 0; i < table.properties.size(); ++i) marks << QStringLiteral("?");
    return "INSERT INTO " + quoted(table.name) + " (" + columnList(table).toStdString() + ") VALUES (" +
           marks.join(QLatin1Char(',')).toStdString() + ")";
}

std::string updateByKey(const TableInfo& table)
{
    QStringList assignments;
    // Starts at 1 to skip the key, which goes last. For properties a, b and c this gives UPDATE
    // "T" SET "b"=?,"c"=? WHERE "a"=?, so the key binds as parameter 3.
    for (std::size_t i = 1; i < table.properties.size(); ++i)
        assignments << QString::fromStdString(quoted(table.properties[i].name)) + QStringLiteral("=?");
    return "UPDATE " + quoted(table.name) + " SET " + assignments.join(QLatin1Char(',')).toStdString() +
           keyCondition(table);
}

std::string deleteByKey(const TableInfo& table) { return "DELETE FROM " + quoted(table.name) + keyCondition(table); }

} // namespace sql_text
