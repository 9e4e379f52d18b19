#include "platform/desktop/LaunchAtLogin.h"

#include "platform/desktop/DesktopFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
const QString entryFileName = QStringLiteral("tavimor.desktop");

// Whether the program a TryExec line names is there to be started.
bool programExists(const QString& program)
{
    const QFileInfo info(program);
    if (info.isAbsolute()) return info.isFile() && info.isExecutable();
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// OnlyShowIn and NotShowIn, read as the desktops' common library does: the first of the
// running desktop's names that either list holds decides.
bool showsIn(const QHash<QString, QString>& keys, const QStringList& currentDesktops)
{
    const QString onlyShowIn = QStringLiteral("OnlyShowIn");
    const QStringList only = desktopFileList(keys.value(onlyShowIn));
    const QStringList notIn = desktopFileList(keys.value(QStringLiteral("NotShowIn")));
    for (const QString& desktop : currentDesktops) {
        if (only.contains(desktop)) return true;
        if (notIn.contains(desktop)) return false;
    }
    return !keys.contains(onlyShowIn);
}

// What the desktop makes of an entry at login.
struct AutostartVerdict {
    bool switchedOff = false; // by the user, in the desktop's settings or here
    bool shownOnThisDesktop = true;
    bool programThere = true;
};

AutostartVerdict judge(const QByteArray& entryText, const QStringList& currentDesktops)
{
    const QHash<QString, QString> keys = desktopFileGroup(entryText, QStringLiteral("Desktop Entry"));
    AutostartVerdict verdict;
    verdict.switchedOff = desktopFileBoolean(keys.value(QStringLiteral("Hidden"))) == true ||
                          desktopFileBoolean(keys.value(QStringLiteral("X-GNOME-Autostart-enabled"))) == false;
    verdict.shownOnThisDesktop = showsIn(keys, currentDesktops);
    const QString tryExec = desktopFileString(keys.value(QStringLiteral("TryExec")));
    verdict.programThere = tryExec.isEmpty() || programExists(tryExec);
    return verdict;
}

QStringList autostartFolders(const QStringList& configFolders)
{
    QStringList folders;
    for (const QString& folder : configFolders) folders << folder + QStringLiteral("/autostart");
    return folders;
}

} // namespace

LaunchAtLogin::LaunchAtLogin(QString executablePath, QString autostartFolder, QString iconName,
                             QStringList systemAutostartFolders, QStringList currentDesktops)
    : executablePath_(std::move(executablePath)), autostartFolder_(std::move(autostartFolder)),
      iconName_(std::move(iconName)), systemAutostartFolders_(std::move(systemAutostartFolders)),
      currentDesktops_(std::move(currentDesktops))
{
}

LaunchAtLogin LaunchAtLogin::forThisApplication()
{
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // $XDG_CONFIG_DIRS, /etc/xdg when unset; the list starts with the user's own folder.
    QStringList systemConfig = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    systemConfig.removeAll(configHome);
    const QString program = QCoreApplication::applicationFilePath();
    return LaunchAtLogin(program, configHome + QStringLiteral("/autostart"),
                         runsInstalled(program) ? iconName : QString(), autostartFolders(systemConfig),
                         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts));
}

bool LaunchAtLogin::runsInstalled(const QString& executablePath)
{
    const QFileInfo program(executablePath);
    if (program.fileName() != QLatin1String("tavimor")) return false;
    const QString entry = program.absolutePath() + QStringLiteral("/" TAVIMOR_DATA_FROM_BIN "/applications/") +
                          entryFileName;
    return QFileInfo(entry).isFile();
}

std::optional<QString> LaunchAtLogin::refresh() const
{
    // Only the installed program claims the entry; copies in build folders leave it alone.
    if (iconName_.isEmpty()) return std::nullopt;
    QFile entry(entryPath());
    if (!entry.open(QIODevice::ReadOnly)) return std::nullopt; // not registered: nothing to bring up to date
    const QByteArray text = entry.readAll();
    if (text == desktopEntry(executablePath_, iconName_).toUtf8()) return std::nullopt;
    // Rewriting would switch on an entry the user switched off in the desktop's settings, or
    // kept for other desktops; one naming a copy that is gone is this program's to claim.
    const AutostartVerdict verdict = judge(text, currentDesktops_);
    if (verdict.switchedOff || !verdict.shownOnThisDesktop) return std::nullopt;
    return writeEntry(desktopEntry(executablePath_, iconName_));
}

QString LaunchAtLogin::entryPath() const
{
    return autostartFolder_ + QLatin1Char('/') + entryFileName;
}

std::optional<QByteArray> LaunchAtLogin::firstEntry(const QStringList& folders)
{
    for (const QString& folder : folders) {
        // Only a regular file is read: a pipe planted there would block the read for good.
        const QFileInfo info(folder + QLatin1Char('/') + entryFileName);
        if (!info.isFile()) continue;
        QFile entry(info.filePath());
        // One that cannot be read still hides the ones below it, and starts nothing.
        return entry.open(QIODevice::ReadOnly) ? entry.readAll() : QByteArray();
    }
    return std::nullopt;
}

bool LaunchAtLogin::isEnabled() const
{
    const std::optional<QByteArray> entry = firstEntry(QStringList{autostartFolder_} + systemAutostartFolders_);
    return entry && startsAtLogin(*entry, currentDesktops_);
}

bool LaunchAtLogin::startsAtLogin(const QByteArray& entryText, const QStringList& currentDesktops)
{
    const AutostartVerdict verdict = judge(entryText, currentDesktops);
    return !verdict.switchedOff && verdict.shownOnThisDesktop && verdict.programThere;
}

QString LaunchAtLogin::tryExecValue(const QString& executablePath)
{
    // A string value, where a backslash starts an escape.
    QString value = executablePath;
    return value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

std::optional<QString> LaunchAtLogin::setEnabled(bool enabled) const
{
    if (enabled) return writeEntry(desktopEntry(executablePath_, iconName_));
    // Removing the user's entry would uncover a system entry that starts the program.
    const std::optional<QByteArray> systemEntry = firstEntry(systemAutostartFolders_);
    if (systemEntry && startsAtLogin(*systemEntry, currentDesktops_))
        return writeEntry(hiddenDesktopEntry(executablePath_, iconName_));
    return removeEntry();
}

QString LaunchAtLogin::execArgument(const QString& executablePath)
{
    // Inside double quotes the format reserves " ` $ and \ (escaped with a backslash); the
    // value as a whole is a string, whose own escaping doubles every backslash again; and
    // % starts a field code, so it is doubled.
    QString quoted;
    for (const QChar c : executablePath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QStringLiteral("\\\\") + c;
        else if (c == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\\\\\");
        else if (c == QLatin1Char('%'))
            quoted += QStringLiteral("%%");
        else
            quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString LaunchAtLogin::desktopEntry(const QString& executablePath, const QString& iconName)
{
    const QString icon = iconName.isEmpty() ? QString() : QStringLiteral("Icon=") + iconName + QLatin1Char('\n');
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tavimor\n"
                          "TryExec=%1\n"
                          "Exec=%2\n"
                          "%3"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(tryExecValue(executablePath), execArgument(executablePath), icon);
}

QString LaunchAtLogin::hiddenDesktopEntry(const QString& executablePath, const QString& iconName)
{
    return desktopEntry(executablePath, iconName)
               .replace(QStringLiteral("\nX-GNOME-Autostart-enabled=true\n"),
                        QStringLiteral("\nX-GNOME-Autostart-enabled=false\n")) +
           QStringLiteral("Hidden=true\n");
}

std::optional<QString> LaunchAtLogin::writeEntry(const QString& text) const
{
    for (const QChar c : executablePath_)
        if (c.category() == QChar::Other_Control)
            return QCoreApplication::translate("LaunchAtLogin", "The program path contains a control character.");
    if (!QDir().mkpath(autostartFolder_))
        return QCoreApplication::translate("LaunchAtLogin", "Could not create the folder %1.").arg(autostartFolder_);
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return file.errorString();
    file.write(text.toUtf8());
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

std::optional<QString> LaunchAtLogin::removeEntry() const
{
    QFile file(entryPath());
    if (!file.exists() || file.remove()) return std::nullopt;
    return file.errorString();
}
