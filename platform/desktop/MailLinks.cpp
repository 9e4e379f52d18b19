/*
 * Checks whether any installed program handles mailto links before it hands a link to
 * QDesktopServices. hasMailProgram first looks up mailto associations in the mimeapps.list files
 * of the config folders, then in those of the application folders. It accepts an association only
 * when its desktop file id matches a file found under an application folder. Failing that, it
 * scans every desktop file for the mailto MIME type in an entry not marked Hidden.
 */
#include "platform/desktop/MailLinks.h"

#include "platform/desktop/DesktopFile.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

namespace {

// The MIME type name for mailto links, used both as a key in mimeapps.list and as an item in
// MimeType lists.
const QString mailScheme = QStringLiteral("x-scheme-handler/mailto");

// The value of a key in a group of a file in the desktop entry format, or a null string.
QString valueIn(const QString& path, const QString& group, const QString& key)
{
    QFile file(path);
    // A missing or unreadable file gives a null string, which listValue turns into no ids.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return desktopFileGroup(file.readAll(), group).value(key);
}

QStringList listValue(const QString& value)
{
    // Splits plainly on ';' and drops empty items; escapes are not read.
    return value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// The desktop file id (sub/app.desktop is sub-app.desktop) of a file below an applications folder.
QString desktopFileId(const QDir& folder, const QString& path)
{
    // For example, folder /usr/share/applications and file
    // /usr/share/applications/kde/mail.desktop give the id kde-mail.desktop.
    return folder.relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
}

bool isInstalled(const QString& id, const QStringList& applicationFolders)
{
    for (const QString& folder : applicationFolders) {
        // Walks every .desktop file below the folder, subfolders included, on each call, so each
        // associated id costs a full scan.
        QDirIterator files(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            if (desktopFileId(QDir(folder), files.next()) == id) return true;
    }
    return false;
}

bool declaresMailLinks(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QHash<QString, QString> entry = desktopFileGroup(file.readAll(), QStringLiteral("Desktop Entry"));
    // An entry with Hidden=true counts as deleted, so it declares nothing.
    if (desktopFileBoolean(entry.value(QStringLiteral("Hidden"))) == true) return false;
    return listValue(entry.value(QStringLiteral("MimeType"))).contains(mailScheme);
}

} // namespace

bool hasMailProgram(const QStringList& applicationFolders, const QStringList& configFolders)
{
    QStringList lists;
    for (const QString& folder : configFolders) lists << folder + QStringLiteral("/mimeapps.list");
    // The config folders' lists are read before the application folders' lists; the first
    // installed id found ends the search.
    for (const QString& folder : applicationFolders) lists << folder + QStringLiteral("/mimeapps.list");
    for (const QString& list : lists)
        for (const QString& group : {QStringLiteral("Default Applications"), QStringLiteral("Added Associations")})
            for (const QString& id : listValue(valueIn(list, group, mailScheme)))
                if (isInstalled(id, applicationFolders)) return true;
    // When no association names an installed program, any visible desktop file that lists the
    // mailto scheme counts.
    for (const QString& folder : applicationFolders) {
        QDirIterator files(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            if (declaresMailLinks(files.next())) return true;
    }
    return false;
}

bool hasMailProgram()
{
    return hasMailProgram(QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation),
                          QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation));
}

bool openMailLink(const QUrl& mailLink)
{
    // When no mail program is found, false is returned and openUrl is never called.
    return hasMailProgram() && QDesktopServices::openUrl(mailLink);
}
