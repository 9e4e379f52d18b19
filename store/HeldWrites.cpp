/*
 * Queues each write and tries the queue in order at once. A busy database stops at the front write
 * and schedules a retry; other failures drop that write and go on with the next one.
 */
#include "store/HeldWrites.h"

HeldWrites::HeldWrites(Realm& realm, QObject* parent) : QObject(parent), realm_(realm)
{
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &HeldWrites::writeHeld);
}

void HeldWrites::write(Write write)
{
    held_.push_back(std::move(write));
    writeHeld();
}

void HeldWrites::writeHeld()
{
    // A new write tries at once, so a scheduled retry is cancelled; it is scheduled again if the
    // database is still held.
    retry_.stop();
    while (!held_.empty()) {
        try {
            realm_.write(held_.front().block, Durability::full);
        } catch (const RealmBusyError& error) {
            // The front write stays queued; writeHeld runs again after the next interval.
            retry_.start(wait_.tryFailed(error.localizedDescription()));
            return;
        } catch (const RealmError& error) {
            wait_.tryFailedOtherwise();
            // Taken off before its callback runs, which may make a write of its own.
            const Write failed = std::move(held_.front());
            held_.pop_front();
            if (failed.failed) failed.failed(error);
            continue;
        }
        wait_.trySucceeded();
        const Write done = std::move(held_.front());
        held_.pop_front();
        if (done.written) done.written();
    }
}
