#pragma once
// Opens the one database handle of the process: "default.realm" beside "log.txt", schema 4.

#include "store/DatabaseWait.h"
#include "store/Realm.h"

#include <chrono>
#include <functional>

constexpr std::uint64_t kSchemaVersion = 4;

// How a critical alert reaches the user. The application installs a dialog; without one
// (headless) the texts go to standard error.
using CriticalAlertHandler = std::function<void(const QString& messageText, const QString& informativeText)>;

class RealmService {
public:
    static RealmService& shared();

    // Opens the database on first access; the process ends when it cannot be opened.
    Realm& realm();

    // Opens the database as realm() does, except that a file another program holds (a backup
    // tool, a user's sqlite3 shell) is waited for: the attempts are made again from the event
    // loop, which stays free meanwhile, and the wait is logged once. opened runs once the
    // handle exists, at once when nothing holds the file. Every other failure ends the process
    // as realm() does.
    void openWhenFree(std::function<void()> opened);
    // How long one of those attempts waits for the holder before it gives the loop back.
    static constexpr std::chrono::milliseconds openingLockWait{50};

    void setCriticalAlertHandler(CriticalAlertHandler handler) { criticalAlertHandler_ = std::move(handler); }
    void showCriticalAlert(const QString& messageText, const QString& informativeText) const;

private:
    void tryOpening(const std::function<void()>& opened);

    std::unique_ptr<Realm> realm_;
    DatabaseWait openingWait_{QStringLiteral("the opening of the database"), QStringLiteral("done")};
    CriticalAlertHandler criticalAlertHandler_;
};

// The database file of this installation: AppDataLocation/default.realm (the folder is
// created when missing).
QString defaultRealmPath();
// That file at the current schema version, with this application's migration block.
RealmConfiguration defaultRealmConfiguration();

// Opens the database with the schema version and migration block; on failure logs, reports
// and ends the process (it never returns without a handle).
std::unique_ptr<Realm> openRealm();
// The same, except that a file held longer than lockWait by another connection throws
// RealmBusyError, with nothing logged and nothing changed.
std::unique_ptr<Realm> openRealmUnlessHeld(std::chrono::milliseconds lockWait);
// Logs the error and shows the critical "Unexpected Error" alert, then asks the app to quit.
void reportRealmError(const RealmError& error);

void setCriticalAlertHandler(CriticalAlertHandler handler);

// The informative text of that alert. The sentence that says where to turn for help needs the
// build's feedback address and is left out without one.
QString databaseFailureInformativeText(const QString& feedbackAddress);
// The address the packager configured for feedback (empty: none).
QString configuredFeedbackAddress();
