/*
 * Keeps the single database handle of the process and opens it through openOrEnd. That function
 * installs the default configuration, opens the file, and on any failure logs it, shows the
 * critical alert and ends the process. realm() opens the handle on first use. openWhenFree instead
 * makes short attempts from the event loop while another connection holds the file, scheduled by a
 * single-shot timer whose delay openingWait_ supplies.
 */
#include "store/RealmService.h"

#include "store/AlertFallback.h"
#include "store/Log.h"
#include "store/SchemaMigration.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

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
    // realm_ stays null until the first call; openRealm never returns without a handle, so the
    // dereference below always has an object.
    if (!realm_) realm_ = openRealm();
    return *realm_;
}

void RealmService::openWhenFree(std::function<void()> opened)
{
    if (realm_) {
        opened();
        return;
    }
    tryOpening(opened);
}

void RealmService::tryOpening(const std::function<void()>& opened)
{
    try {
        realm_ = openRealmUnlessHeld(openingLockWait);
    } catch (const RealmBusyError& error) {
        // Only RealmBusyError reaches here, since openRealmUnlessHeld ends the process on every
        // other failure. The lambda holds its own copy of opened, so the callback lives past this
        // call.
        QTimer::singleShot(openingWait_.tryFailed(error.localizedDescription()), [this, opened] { tryOpening(opened); });
        return;
    }
    openingWait_.trySucceeded();
    opened();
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
    // The return value is ignored.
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

namespace {

// waitForHolder: a held file throws RealmBusyError instead of ending the process.
std::unique_ptr<Realm> openOrEnd(std::chrono::milliseconds lockWait, bool waitForHolder)
{
    const RealmConfiguration configuration = defaultRealmConfiguration();
    // Installed before the attempt, so it is in place even when the opening fails.
    Realm::setDefaultConfiguration(configuration);
    try {
        return Realm::open(configuration, lockWait);
    } catch (const RealmError& error) {
        // With waitForHolder false, a held file is logged and reported like any other failure.
        if (waitForHolder && dynamic_cast<const RealmBusyError*>(&error)) throw;
        log(QStringLiteral("Failed to initialize Realm: ") + error.localizedDescription());
        log(QStringLiteral("Target version: ") + QString::number(configuration.schemaVersion));
        // QCoreApplication::exit only asks the loop to stop and returns, so control always falls
        // through to the forced exit below.
        reportRealmError(error);
    }
    // Whatever the alert and the termination request did, there is no database to go on with.
    std::fflush(nullptr);
    // _Exit runs no atexit handlers or static destructors and flushes nothing, hence the flush of
    // every C stream just before.
    std::_Exit(EXIT_FAILURE);
}

} // namespace

std::unique_ptr<Realm> openRealm()
{
    return openOrEnd(std::chrono::milliseconds(realm_file::kBusyTimeoutMs), false);
}

std::unique_ptr<Realm> openRealmUnlessHeld(std::chrono::milliseconds lockWait)
{
    return openOrEnd(lockWait, true);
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
    // With an empty address the text is only the first sentence.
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
