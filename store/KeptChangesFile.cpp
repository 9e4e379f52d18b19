/*
 * Saves and loads the kept changes as one JSON array. save writes a temporary file beside the
 * target, syncs it to disk and renames it over the target. load checks what stands at the path
 * with lstat before opening it, and accepts the list only when every entry is a change. remove
 * treats a missing file as already removed.
 */
#include "store/KeptChangesFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A few changes take a few hundred bytes; anything near this is not our file.
constexpr qint64 maxFileSize = 1 << 20;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

namespace KeptChangesFile {

std::optional<QString> save(const QString& path, const std::vector<UserChange>& changes)
{
    QJsonArray array;
    for (const UserChange& change : changes) array.append(change.toJson());
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);

    // Created in the same folder as the target, so the rename stays on one file system; on each
    // early return the temporary file's destructor removes it.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open()) return file.errorString();
    if (file.write(bytes) != bytes.size() || !file.flush()) return file.errorString();
    // The bytes reach the disk before the name points at them, so a crash after the rename cannot
    // leave an empty file.
    if (::fsync(file.handle()) != 0) return systemError(errno);
    // rename replaces whatever is at the name, a link included, without following it.
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return systemError(errno);
    // The temporary name no longer exists after the rename; this keeps the destructor from trying
    // to remove it.
    file.setAutoRemove(false);
    return std::nullopt;
}

std::variant<std::vector<UserChange>, QString> load(const QString& path)
{
    struct stat status {};
    // lstat does not follow a link, so a link at the name is refused below instead of read
    // through.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno == ENOENT) return std::vector<UserChange>{};
        return systemError(errno);
    }
    if (!S_ISREG(status.st_mode)) return QStringLiteral("not a regular file");
    if (status.st_size > maxFileSize) return QStringLiteral("too large");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return file.errorString();
    QJsonParseError parseError{};
    // Reads at most maxFileSize bytes, even if the file grew after the size check.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(maxFileSize), &parseError);
    if (parseError.error != QJsonParseError::NoError) return parseError.errorString();
    if (!document.isArray()) return QStringLiteral("not a list of changes");
    std::vector<UserChange> changes;
    for (const QJsonValue& value : document.array()) {
        const std::optional<UserChange> change = UserChange::fromJson(value.toObject());
        // A single bad entry rejects the whole file, so no part of the list is applied.
        if (!change) return QStringLiteral("an entry is not a change");
        changes.push_back(*change);
    }
    return changes;
}

bool remove(const QString& path)
{
    // A missing file counts as removed, so removing twice still returns true.
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

} // namespace KeptChangesFile
