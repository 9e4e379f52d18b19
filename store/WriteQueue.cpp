/*
 * Runs every database write through one deque in the order it was made. `enqueue` writes at once
 * only when nothing waits and no drain is running. `writeQueued` drains from the front: a busy
 * database leaves the front entry in place and arms the single-shot `retry_` with the delay
 * DatabaseWait gives. Any other error drops that entry and reports it. `draining_` keeps
 * callbacks, which may queue writes of their own, from starting a nested drain. `finishAtQuit`
 * saves held user changes to a file, and `takeKeptChanges` replays them through the same drain at
 * the next start.
 */
#include "store/WriteQueue.h"

#include "store/AlertFallback.h"
#include "store/KeptChangesFile.h"
#include "store/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace {

// A callback's failure (a read of the database in a reselection) is logged; the queue and the
// event loop go on.
void runGuarded(const std::function<void()>& callback)
{
    // An empty callback is allowed and does nothing. Exceptions of types other than the two caught
    // below are not handled here.
    if (!callback) return;
    try {
        callback();
    } catch (const RealmError& error) {
        log(QStringLiteral("⚠️ ERROR - after a database write: ") + error.localizedDescription());
    } catch (const std::exception& error) {
        log(QStringLiteral("⚠️ ERROR - after a database write: ") + QString::fromUtf8(error.what()));
    }
}

// This is the pause between tries in `finishAtQuit`. The 2000 ms default of `quitWait` allows
// about 40 tries.
constexpr std::chrono::milliseconds quitRetryInterval{50};

} // namespace

WriteQueue::WriteQueue(Realm& realm, QObject* parent) : QObject(parent), realm_(realm)
{
    // Single-shot, because each busy failure re-arms it with a fresh delay from `wait_`.
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &WriteQueue::writeQueued);
}

WriteQueue::Outcome WriteQueue::write(Write write)
{
    return enqueue({.write = std::move(write), .change = std::nullopt, .userFailed = {}});
}

WriteQueue::Outcome WriteQueue::write(UserWrite write)
{
    // The block captures a pointer to the realm and a copy of the change, so it can run after the
    // caller has returned. The user's failure callback is kept apart in `userFailed`, leaving
    // `write.failed` empty, so `finishFailed` takes the user branch.
    Realm* realm = &realm_;
    Entry entry{.write = {.block = [realm, change = write.change] { change.write(*realm); },
                          .failed = {},
                          .written = std::move(write.written),
                          .durability = Durability::full},
                .change = std::move(write.change),
                .userFailed = std::move(write.failed)};
    return enqueue(std::move(entry));
}

WriteQueue::Outcome WriteQueue::enqueue(Entry entry)
{
    const bool userChange = entry.change.has_value();
    // This is read before the push: a queue holding only this entry does not count as waiting
    // behind others.
    const bool behindOthers = !queue_.empty();
    queue_.push_back(std::move(entry));
    // Behind held writes it waits its turn; inside a callback the running drain takes it.
    if (behindOthers || draining_) {
        if (userChange) runGuarded([this] { emit pendingChangesChanged(); });
        return Outcome::held;
    }
    // Reset so the outcome read after the drain comes from this drain. With only this entry
    // queued, it is this entry's own result.
    lastOutcome_.reset();
    writeQueued();
    // A queue that is still not empty means the database was busy, so this entry, or one a
    // callback queued, waits for `retry_`.
    if (!queue_.empty()) {
        if (userChange) runGuarded([this] { emit pendingChangesChanged(); });
        return Outcome::held;
    }
    return lastOutcome_.value_or(Outcome::written);
}

void WriteQueue::afterDrain(std::function<void()> action)
{
    // While writes wait, this replaces any action still pending. Only the latest action runs when
    // the queue empties.
    if (queue_.empty() && !draining_) runGuarded(action);
    else afterDrain_ = std::move(action);
}

void WriteQueue::writeQueued()
{
    // `finishAtQuit` also calls this directly. Stopping the timer keeps it from starting a second
    // drain afterwards.
    retry_.stop();
    draining_ = true;
    while (!queue_.empty()) {
        const Entry& front = queue_.front();
        // The name is set only when a wait is not already running, so a wait keeps the name of the
        // write that began it.
        if (!wait_.isWaiting())
            wait_.setWhat(front.change ? QStringLiteral("the user's changes") : QStringLiteral("the update"));
        try {
            realm_.write(front.write.block, front.write.durability);
        } catch (const RealmBusyError& error) {
            draining_ = false;
            retry_.start(wait_.tryFailed(error.localizedDescription()));
            return;
        } catch (const RealmError& error) {
            wait_.tryFailedOtherwise();
            finishFailed(error);
            continue;
        }
        wait_.trySucceeded();
        finishWritten();
    }
    draining_ = false;
    drained();
}

void WriteQueue::finishWritten()
{
    // Moved out and popped before the callbacks run, so a write a callback queues lands behind the
    // rest, not in place of this entry.
    Entry done = std::move(queue_.front());
    queue_.pop_front();
    lastOutcome_ = Outcome::written;
    if (done.change) {
        userFailures_.succeeded();
        runGuarded([this] { emit pendingChangesChanged(); });
    }
    runGuarded(done.write.written);
}

void WriteQueue::finishFailed(const RealmError& error)
{
    Entry failed = std::move(queue_.front());
    queue_.pop_front();
    lastOutcome_ = Outcome::failed;
    if (failed.change) {
        // True only for the first failed user write since one succeeded. That one is passed on to
        // be shown to the user.
        const bool startsStreak = userFailures_.failed();
        runGuarded([this] { emit pendingChangesChanged(); });
        if (failed.userFailed) runGuarded([&] { failed.userFailed(error, startsStreak); });
        return;
    }
    if (failed.write.failed) runGuarded([&] { failed.write.failed(error); });
}

void WriteQueue::drained()
{
    // Set only by `takeKeptChanges`. The file goes after the first drain that follows, whether its
    // changes were written, failed or skipped.
    if (keptFileInUse_) {
        keptFileInUse_ = false;
        KeptChangesFile::remove(keptChangesPath());
        // Skipped and failed ones have said so themselves.
        if (keptChangesWritten_ > 0) log(QStringLiteral("💾 The user's changes kept at the last quit written"));
    }
    // `exchange` empties `afterDrain_` before the action runs, so an action that asks again leaves
    // its new request in place.
    runGuarded(std::exchange(afterDrain_, nullptr));
}

std::vector<UserChange> WriteQueue::pendingChanges() const
{
    std::vector<UserChange> changes;
    for (const Entry& entry : queue_)
        if (entry.change) changes.push_back(*entry.change);
    return changes;
}

std::vector<AudioDevice> WriteQueue::withPendingChanges(std::vector<AudioDevice> records) const
{
    // Applied in queue order, so a later change overrides an earlier one. Of two order changes,
    // the second one's positions stand.
    for (const Entry& entry : queue_)
        if (entry.change) entry.change->applyTo(records);
    return records;
}

QString WriteQueue::keptChangesPath() const
{
    return QFileInfo(realm_.configuration().fileURL).absoluteDir().filePath(QStringLiteral("kept-changes.json"));
}

void WriteQueue::finishAtQuit(std::chrono::milliseconds bound)
{
    QDeadlineTimer deadline(bound);
    // Each pass sleeps min(50 ms, time left), then drains. A queue that empties ends the loop
    // early.
    while (!queue_.empty() && !deadline.hasExpired()) {
        QThread::msleep(std::min<qint64>(quitRetryInterval.count(), deadline.remainingTime()));
        writeQueued();
    }
    // No retry may fire after quit.
    retry_.stop();
    if (queue_.empty()) return;
    // The queue is cleared only when the held user changes were saved, or there were none to save.
    if (!keepHeldChanges()) return;
    queue_.clear();
}

bool WriteQueue::keepHeldChanges()
{
    const std::vector<UserChange> changes = pendingChanges();
    // Only the update cycle's writes are held, and the next start's update redoes them.
    if (changes.empty()) {
        log(QStringLiteral("⏳ Database still held at quit; the update is left to the next start"));
        return true;
    }
    if (const std::optional<QString> error = KeptChangesFile::save(keptChangesPath(), changes)) {
        log(QStringLiteral("⚠️ ERROR - database still held at quit, and the user's changes could not be kept in ") +
            keptChangesPath() + QStringLiteral(": ") + *error);
        return false;
    }
    log(QStringLiteral("💾 Database still held at quit; the user's changes kept, to be written at the next start"));
    return true;
}

void WriteQueue::takeKeptChanges()
{
    const QString path = keptChangesPath();
    // `load` yields either an error text or the list of changes.
    auto loaded = KeptChangesFile::load(path);
    if (const QString* error = std::get_if<QString>(&loaded)) {
        log(QStringLiteral("⚠️ ERROR - the user's changes kept at the last quit could not be read from ") + path +
            QStringLiteral(": ") + *error);
        return;
    }
    const std::vector<UserChange>& changes = std::get<std::vector<UserChange>>(loaded);
    if (changes.empty()) {
        KeptChangesFile::remove(path);
        return;
    }
    keptFileInUse_ = true;
    keptChangesWritten_ = 0;
    lastOutcome_.reset();
    // With `draining_` set, each `write` below only queues its entry. The single drain at the end
    // then writes them all in their saved order.
    draining_ = true; // one drain writes them all, in order
    for (const UserChange& change : changes) {
        if (!change.appliesTo(realm_)) {
            log(QStringLiteral("Skipping a kept change that no longer applies: ") + change.description());
            continue;
        }
        write(UserWrite{.change = change,
                        .written = [this] { ++keptChangesWritten_; },
                        .failed = [description = change.description()](const RealmError& error, bool) {
                            log(QStringLiteral("⚠️ ERROR - failed to write a kept change (") + description +
                                QStringLiteral("): ") + error.localizedDescription());
                        }});
    }
    draining_ = false;
    writeQueued();
}

void WriteQueue::tellUser(const QString& messageText, const QString& informativeText) const
{
    if (alertHandler_) alertHandler_(messageText, informativeText);
    else writeAlertToStandardError(messageText, informativeText);
}
