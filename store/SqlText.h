#pragma once
// SQL for the record tables. Only table and column names from the compiled-in schema are
// placed in the text; every value is bound.

#include "store/RecordSchema.h"

#include <string>

namespace sql_text {

std::string quoted(const QString& identifier);
std::string createTable(const TableInfo& table);
std::string selectAll(const TableInfo& table);
std::string selectByKey(const TableInfo& table);
// Every column of the rows whose property equals the one bound value, in stored order.
std::string selectWhere(const TableInfo& table, const PropertyInfo& property);
std::string insert(const TableInfo& table);
// Binds the non-key columns first (1..n-1) and the key last (n).
std::string updateByKey(const TableInfo& table);
std::string deleteByKey(const TableInfo& table);

} // namespace sql_text
