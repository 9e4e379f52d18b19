#pragma once
// Every write to the database goes through one ordered queue, the update cycle's and the
// user's: while another program holds the file (a user's sqlite3 shell, a backup tool) the
// writes wait in the order they were made, on one clock (DatabaseWait), and the main thread
// never waits for the file. The user's changes wait as data (UserChange): the views draw them
// over the stored records until they land, and at quit what is still held is saved beside the
// database and written at the next start.

#include "store/DatabaseWait.h"
#include "store/FailureStreak.h"
#include "store/Realm.h"
#include "store/UserChange.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class WriteQueue : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds quitWait{2000};

    struct Write {
        std::function<void()> block;                   // the changes, run inside the transaction
        std::function<void(const RealmError&)> failed; // a failure other than a held database
        std::function<void()> written;                 // after the commit
        Durability durability = Durability::full;
    };
    struct UserWrite {
        UserChange change;
        std::function<void()> written;
        // A failure other than a held database. startsStreak: the first of the user's writes to
        // fail since one got through, the one to tell the user; the others are only logged.
        std::function<void(const RealmError& error, bool startsStreak)> failed;
    };
    enum class Outcome { written, failed, held };

    explicit WriteQueue(Realm& realm, QObject* parent = nullptr);

    // Writes now unless earlier writes still wait; when the database is held, keeps the write
    // for later. The callbacks run when the write ends, now or later; what they throw is logged
    // and goes no further. The block must own what it uses: it may run after the caller returned.
    Outcome write(Write write);
    Outcome write(UserWrite write);
    // Runs action once the queue is empty: at once when it is, else after the writes waiting
    // now. A later request replaces one still waiting, so a run of held writes asks once.
    void afterDrain(std::function<void()> action);
    bool isHolding() const { return !queue_.empty(); }

    // The user's changes still waiting, in order.
    std::vector<UserChange> pendingChanges() const;
    // The records as they will be once the waiting changes are written.
    std::vector<AudioDevice> withPendingChanges(std::vector<AudioDevice> records) const;

    // At quit: waits up to bound for the held database; the user's changes still held then are
    // saved beside the database (the cycle's writes are redone by the next start's update).
    void finishAtQuit(std::chrono::milliseconds bound = quitWait);
    // At start, once the database is open: queues the changes the last quit kept, skipping those
    // that no longer apply; the file goes once they are written.
    void takeKeptChanges();
    // The file the held changes are kept in, beside the database.
    QString keptChangesPath() const;

    // Tells the user about a failed write (the application installs a dialog; without one the
    // texts go to standard error).
    using AlertHandler = std::function<void(const QString& messageText, const QString& informativeText)>;
    void setAlertHandler(AlertHandler handler) { alertHandler_ = std::move(handler); }
    void tellUser(const QString& messageText, const QString& informativeText) const;

signals:
    // A user's change joined the queue or left it (written or failed): the views draw again.
    void pendingChangesChanged();

private:
    struct Entry {
        Write write;
        std::optional<UserChange> change;
        std::function<void(const RealmError&, bool)> userFailed;
    };

    Outcome enqueue(Entry entry);
    void writeQueued();
    // Finished entries: taken off before their callbacks run, which may queue writes of their own.
    void finishWritten();
    void finishFailed(const RealmError& error);
    void drained();
    bool keepHeldChanges();

    Realm& realm_;
    std::deque<Entry> queue_;
    QTimer retry_;
    DatabaseWait wait_{QStringLiteral("the user's changes")};
    FailureStreak userFailures_;
    std::function<void()> afterDrain_;
    AlertHandler alertHandler_;
    bool draining_ = false;
    bool keptFileInUse_ = false;
    int keptChangesWritten_ = 0;
    std::optional<Outcome> lastOutcome_;
};
