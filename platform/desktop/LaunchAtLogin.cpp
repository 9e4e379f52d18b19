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
} // namespace

LaunchAtLogin::LaunchAtLogin(QString executablePath, QString autostartFolder, QString iconName)
    : executablePath_(std::move(executablePath)), autostartFolder_(std::move(autostartFolder)),
      iconName_(std::move(iconName))
{
}

LaunchAtLogin LaunchAtLogin::forThisApplication()
{
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString program = QCoreApplication::applicationFilePath();
    return LaunchAtLogin(program, configHome + QStringLiteral("/autostart"),
                         runsInstalled(program) ? iconName : QString());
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
    // Rewriting would switch on an entry the user switched off in the desktop's settings.
    if (!startsAtLogin(text)) return std::nullopt;
    return writeEntry();
}

QString LaunchAtLogin::entryPath() const
{
    return autostartFolder_ + QLatin1Char('/') + entryFileName;
}

bool LaunchAtLogin::isEnabled() const
{
    QFile entry(entryPath());
    return entry.open(QIODevice::ReadOnly) && startsAtLogin(entry.readAll());
}

bool LaunchAtLogin::startsAtLogin(const QByteArray& entryText)
{
    const QHash<QString, QString> keys = desktopFileGroup(entryText, QStringLiteral("Desktop Entry"));
    if (desktopFileBoolean(keys.value(QStringLiteral("Hidden"))) == true) return false;
    return desktopFileBoolean(keys.value(QStringLiteral("X-GNOME-Autostart-enabled"))) != false;
}

QString LaunchAtLogin::tryExecValue(const QString& executablePath)
{
    // A string value, where a backslash starts an escape.
    QString value = executablePath;
    return value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

std::optional<QString> LaunchAtLogin::setEnabled(bool enabled) const
{
    return enabled ? writeEntry() : removeEntry();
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

std::optional<QString> LaunchAtLogin::writeEntry() const
{
    for (const QChar c : executablePath_)
        if (c.category() == QChar::Other_Control)
            return QCoreApplication::translate("LaunchAtLogin", "The program path contains a control character.");
    if (!QDir().mkpath(autostartFolder_))
        return QCoreApplication::translate("LaunchAtLogin", "Could not create the folder %1.").arg(autostartFolder_);
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return file.errorString();
    file.write(desktopEntry(executablePath_, iconName_).toUtf8());
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

std::optional<QString> LaunchAtLogin::removeEntry() const
{
    QFile file(entryPath());
    if (!file.exists() || file.remove()) return std::nullopt;
    return file.errorString();
}
