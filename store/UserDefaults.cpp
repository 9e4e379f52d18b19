#include "store/UserDefaults.h"

#include "store/AlertFallback.h"
#include "store/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

#include <QStandardPaths>

#include <algorithm>

#include <sys/stat.h>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("UserDefaults", text);
}

// A folder no file can ever be made in: settings pointed there stay in memory.
const QString kNowhere = QStringLiteral("/dev/null");

} // namespace

UserDefaults& UserDefaults::shared()
{
    static UserDefaults instance;
    return instance;
}

// Made at the first use, once the application's name is set (it names the file), and before
// any other QSettings of the run: a settings file that is no regular file (a named pipe, on
// which QSettings would wait for good) is kept away from every QSettings of the run.
UserDefaults::UserDefaults()
{
    const QString path = userSettingsPath();
    if (!settingsFileKindProblem(path).isEmpty()) {
        unusableFilePath_ = path;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, kNowhere);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, kNowhere);
    }
    unsavedValuesHolder_ = std::make_unique<QSettings>();
}

UserDefaults::~UserDefaults() = default;

QString userSettingsPath()
{
    const QString organization = QCoreApplication::organizationName().isEmpty() ? QCoreApplication::organizationDomain()
                                                                                : QCoreApplication::organizationName();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + organization +
           QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral(".conf");
}

bool UserDefaults::setValue(const QString& key, const QVariant& value)
{
    QSettings settings;
    settings.setValue(key, value);
    return commit(settings, key);
}

bool UserDefaults::remove(const QString& key)
{
    QSettings settings;
    settings.remove(key);
    return commit(settings, key);
}

bool UserDefaults::flushPending()
{
    QSettings settings;
    settings.sync();
    return settings.status() != QSettings::AccessError;
}

bool UserDefaults::commit(QSettings& settings, const QString& key)
{
    settings.sync();
    // A format error concerns what was read, not what was written.
    if (settings.status() != QSettings::AccessError) {
        failing_ = false;
        return true;
    }
    const QString fileName = unusableFilePath_.isEmpty() ? settings.fileName() : unusableFilePath_;
    const QString path = QDir::toNativeSeparators(fileName);
    QString reason = settingsWriteProblem(fileName);
    if (reason.isEmpty()) reason = tr("the file could not be written");
    log(QStringLiteral("⚠️ ERROR - failed to save the setting ") + key + QStringLiteral(" to ") + escapedForLog(path) +
        QStringLiteral(": ") + reason);
    if (failing_) return false; // the user has been told of this streak
    failing_ = true;
    const QString messageText = tr("Tavimor could not save its settings");
    const QString informativeText =
        tr("The settings file \"%1\" could not be written: %2.\n\n"
           "Your changes apply while Tavimor runs, but they are lost when it quits unless the file can be "
           "written by then. Tavimor tries again at your next change and when it quits.")
            .arg(path, reason);
    if (failureHandler_)
        failureHandler_(messageText, informativeText);
    else
        writeAlertToStandardError(messageText, informativeText);
    return false;
}

QString settingsFileKindProblem(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
        return QString();
    const QString kind = S_ISFIFO(info.st_mode)   ? tr("a named pipe")
                         : S_ISSOCK(info.st_mode) ? tr("a socket")
                                                  : tr("a device");
    return tr("it is %1, not a regular file").arg(kind);
}

QString settingsWriteProblem(const QString& path)
{
    // Opening one of these could wait for good.
    if (const QString kindProblem = settingsFileKindProblem(path); !kindProblem.isEmpty()) return kindProblem;
    const QFileInfo info(path);
    if (info.exists() && !info.isDir()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite)) return file.errorString();
    }
    // A trial of what a save does: a new file beside the old one, as large, discarded after.
    QSaveFile trial(path);
    // Unbuffered: a buffered write cut short would not keep the system's reason.
    if (!trial.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return trial.errorString();
    const QByteArray filler((info.isFile() ? info.size() : 0) + 4096, '\n');
    // A write cut short says nothing; the next one, at the limit, names the reason.
    qint64 written = 0;
    for (qint64 step = 1; written < filler.size() && step > 0; written += std::max<qint64>(step, 0))
        step = trial.write(filler.constData() + written, filler.size() - written);
    const bool complete = written == filler.size();
    const QString error = trial.errorString();
    trial.cancelWriting();
    return complete ? QString() : error;
}
