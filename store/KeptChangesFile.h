#pragma once
// The file that keeps the user's changes a quit could not write, until the next start writes
// them: a JSON array of changes, replaced whole (a new file renamed over the old one, so a
// crash leaves one or the other, and a link planted at the name is replaced, never followed).

#include "store/UserChange.h"

#include <QString>

#include <variant>
#include <vector>

namespace KeptChangesFile {

// Nothing on success, else why not.
std::optional<QString> save(const QString& path, const std::vector<UserChange>& changes);
// The changes (none when there is no file), or why the file cannot be read. A link, a folder or
// a fifo at the name is not read.
std::variant<std::vector<UserChange>, QString> load(const QString& path);
// Removes the file (a link is removed, not its target); true when none is left.
bool remove(const QString& path);

} // namespace KeptChangesFile
