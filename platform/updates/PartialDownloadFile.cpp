#include "platform/updates/PartialDownloadFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("PartialDownloadFile", text);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

constexpr int partNameAttempts = 16;

} // namespace

PartialDownloadFile::PartialDownloadFile(QString folder, QString fileName)
    : folder_(std::move(folder)), fileName_(std::move(fileName))
{
}

PartialDownloadFile::~PartialDownloadFile()
{
    if (part_.fileName().isEmpty() || kept_) return;
    part_.close();
    part_.remove();
}

bool PartialDownloadFile::open()
{
    if (!QDir().mkpath(folder_)) {
        error_ = tr("Could not create the folder %1.").arg(folder_);
        return false;
    }
    const QDir folder(folder_);
    for (int attempt = 0; attempt < partNameAttempts; ++attempt) {
        const QString tag = QString::number(QRandomGenerator::global()->generate(), 36);
        part_.setFileName(folder.filePath(QStringLiteral("%1.%2.part").arg(fileName_, tag)));
        // New only: O_EXCL also refuses a link planted at that name. Made as any new file of
        // the user's: 0666 less the umask, never executable. Unbuffered, so that a failed
        // write is told with the system's reason (a full disk, a size limit).
        if (part_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) return true;
        if (part_.error() != QFileDevice::OpenError || !QFileInfo(part_.fileName()).exists()) break;
    }
    error_ = part_.errorString();
    part_.setFileName({});
    return false;
}

bool PartialDownloadFile::write(const QByteArray& chunk)
{
    if (part_.write(chunk) == chunk.size()) return true;
    error_ = tr("Could not save the download in %1: %2").arg(QDir::toNativeSeparators(folder_), part_.errorString());
    return false;
}

QString PartialDownloadFile::keep()
{
    if (!part_.flush()) {
        error_ = part_.errorString();
        return {};
    }
    part_.close();
    const QDir folder(folder_);
    for (int number = 0; number <= maxNumberedNames; ++number) {
        const QString path = folder.filePath(number == 0 ? fileName_ : numberedName(fileName_, number));
        if (claim(path)) {
            kept_ = true;
            return path;
        }
        if (!error_.isEmpty()) return {};
    }
    error_ = tr("Every name from %1 to %2 is taken in %3.")
                 .arg(fileName_, numberedName(fileName_, maxNumberedNames), QDir::toNativeSeparators(folder_));
    return {};
}

// Renames the part file to path unless something is there (a file, a folder, a link). False
// with no error when the name is taken.
bool PartialDownloadFile::claim(const QString& path)
{
    const QByteArray from = QFile::encodeName(part_.fileName());
    const QByteArray to = QFile::encodeName(path);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) {
        error_ = systemError(errno);
        return false;
    }
    // A file system that cannot rename without replacing: a hard link is made exclusively too.
    if (::link(from.constData(), to.constData()) != 0) {
        if (errno == EEXIST) return false;
        error_ = systemError(errno);
        return false;
    }
    ::unlink(from.constData());
    return true;
}

QString PartialDownloadFile::numberedName(const QString& fileName, int number)
{
    static const QRegularExpression extension(QStringLiteral(R"((\.tar)?\.(?=[A-Za-z0-9]*[A-Za-z])[A-Za-z0-9]{1,8}$)"));
    const QRegularExpressionMatch match = extension.match(fileName);
    const qsizetype cut = match.hasMatch() && match.capturedStart() > 0 ? match.capturedStart() : fileName.size();
    return QStringLiteral("%1 (%2)%3").arg(fileName.left(cut)).arg(number).arg(fileName.mid(cut));
}
