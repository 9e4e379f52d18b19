#include "store/RealmService.h"

#include "store/AlertFallback.h"
#include "store/Log.h"
#include "store/SchemaMigration.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdlib>

namespace {

const QString kAlertMessage = QStringLiteral("Unexpected Error");

} // namespace

RealmService& RealmService::shared()
{
    static RealmService instance;
    return instance;
}

Realm& RealmService::realm()
{
    if (!realm_) realm_ = openRealm();
    return *realm_;
}

void RealmService::showCriticalAlert(const QString& messageText, const QString& informativeText) const
{
    if (criticalAlertHandler_)
        criticalAlertHandler_(messageText, informativeText);
    else
        writeAlertToStandardError(messageText, informativeText);
}

QString defaultRealmPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    // Without HOME the folder starts with "//"; the path named in messages is the clean one.
    return QDir::cleanPath(folder + QStringLiteral("/default.realm"));
}

RealmConfiguration defaultRealmConfiguration()
{
    RealmConfiguration configuration;
    configuration.fileURL = defaultRealmPath();
    configuration.schemaVersion = kSchemaVersion;
    configuration.migrationBlock = migrateSchema;
    configuration.deleteRealmIfMigrationNeeded = false;
    return configuration;
}

std::unique_ptr<Realm> openRealm()
{
    const RealmConfiguration configuration = defaultRealmConfiguration();
    Realm::setDefaultConfiguration(configuration);
    try {
        return Realm::open(configuration);
    } catch (const RealmError& error) {
        log(QStringLiteral("Failed to initialize Realm: ") + error.localizedDescription());
        log(QStringLiteral("Target version: ") + QString::number(configuration.schemaVersion));
        reportRealmError(error);
    }
    // Whatever the alert and the termination request did, there is no database to go on with.
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

void reportRealmError(const RealmError& error)
{
    log(QStringLiteral("Reporting Realm error: ") + error.localizedDescription());
    RealmService::shared().showCriticalAlert(kAlertMessage, databaseFailureInformativeText(configuredFeedbackAddress()));
    QCoreApplication::exit(EXIT_FAILURE);
}

QString databaseFailureInformativeText(const QString& feedbackAddress)
{
    QString text = QStringLiteral("There was an error when starting the database.");
    if (!feedbackAddress.isEmpty())
        text += QStringLiteral("\n\nPlease make sure you are using the latest version of Tavimor, or write to ") +
                feedbackAddress + QStringLiteral(" for help.");
    return text;
}

QString configuredFeedbackAddress()
{
    return QStringLiteral(TAVIMOR_FEEDBACK_ADDRESS);
}

void setCriticalAlertHandler(CriticalAlertHandler handler)
{
    RealmService::shared().setCriticalAlertHandler(std::move(handler));
}
