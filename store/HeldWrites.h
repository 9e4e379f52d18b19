#pragma once
// The user's own writes (hiding, visibility, priorities) while another program holds the
// database: kept in memory in the order they were made, and written as soon as it is free,
// so that nothing the user did is lost and the main thread never waits for the file.

#include "store/DatabaseWait.h"
#include "store/Realm.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

class HeldWrites : public QObject {
    Q_OBJECT
public:
    struct Write {
        std::function<void()> block;                  // the changes, run inside the transaction
        std::function<void(const RealmError&)> failed; // a failure other than a held database
        std::function<void()> written;                // after the commit
    };

    explicit HeldWrites(Realm& realm, QObject* parent = nullptr);

    // Writes now, with Durability::full, unless earlier writes are still held; when the
    // database is held, keeps the write for later. The callbacks run when the write ends,
    // now or later. The block must own what it uses: it may run after the caller returned.
    void write(Write write);
    bool isHolding() const { return !held_.empty(); }

private:
    void writeHeld();

    Realm& realm_;
    std::deque<Write> held_;
    QTimer retry_;
    DatabaseWait wait_{QStringLiteral("the user's changes")};
};
