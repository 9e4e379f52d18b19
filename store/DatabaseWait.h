#pragma once
// One wait for a database that another program holds (a user's sqlite3 shell, a backup tool):
// when to try again, at intervals growing from firstInterval to maxInterval, and one log line
// when the wait begins and one when it ends, however many tries lie between.

#include <QElapsedTimer>
#include <QString>

#include <chrono>

class DatabaseWait {
public:
    static constexpr std::chrono::milliseconds firstInterval{200};
    static constexpr std::chrono::milliseconds maxInterval{3200};

    // what: what waits, as the log lines name it; done: what has become of it at the end.
    explicit DatabaseWait(QString what, QString done = QStringLiteral("written"))
        : what_(std::move(what)), done_(std::move(done))
    {
    }
    // Renames what waits, for a wait not yet begun (a queue waits for whatever is first in it).
    void setWhat(QString what) { what_ = std::move(what); }

    // A try found the database held: answers how long until the next one.
    std::chrono::milliseconds tryFailed(const QString& reason);
    // A try got through: ends the wait, if one ran.
    void trySucceeded();
    // A try was not held but failed for another reason (that failure is reported on its own):
    // ends the wait without claiming anything was written.
    void tryFailedOtherwise() { waiting_ = false; }
    bool isWaiting() const { return waiting_; }

private:
    QString what_;
    QString done_;
    bool waiting_ = false;
    std::chrono::milliseconds interval_{0};
    QElapsedTimer since_;
};
