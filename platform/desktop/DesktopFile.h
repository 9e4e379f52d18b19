#pragma once
// Reads the keys of one group of a file in the desktop entry format (.desktop files,
// mimeapps.list), as the desktop's own readers do: comments skipped, spaces around "=" ignored,
// a later duplicate key winning. Localised keys keep their "[locale]" suffix.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

QHash<QString, QString> desktopFileGroup(const QByteArray& text, const QString& group);
// A boolean value as the desktop reads it ("true"/"1", "false"/"0"); anything else is no value.
std::optional<bool> desktopFileBoolean(const QString& value);
// A string value with its escapes (\s \n \t \r \\) read.
QString desktopFileString(const QString& value);
// A list value ("a;b;c;", the last ";" optional) with each item's escapes read.
QStringList desktopFileList(const QString& value);
