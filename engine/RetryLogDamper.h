#pragma once
// Keeps a default-device write that keeps failing from filling the log. The engine retries
// such a write every 0.1 s, and every retry cycle writes the cycle's routine lines again. Only
// those lines, written through logRoutine() by a cycle that nothing but the retry asked for,
// are ever held back; every other line of the program is written as usual. The first two
// failing cycles are written in full; from then on each routine line already written is held
// back and written again only at growing intervals (10 s, 20 s, 40 s, ... up to maxInterval),
// with the count of its repeats; a routine line not seen before in the run of failures is
// written at once. So a line repeated every 0.1 s for an hour is written ten times. When no
// direction fails any more, one line says so and the routine lines are written in full again.

#include "engine/DeviceTypes.h"
#include <QString>

#include <QHash>
#include <QSet>

#include <chrono>
#include <functional>

class RetryLogDamper {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Where the lines that pass go; the program's log unless set.
    using Output = std::function<void(const QString&)>;
    static constexpr std::chrono::seconds firstInterval{10};
    static constexpr std::chrono::hours maxInterval{1};

    explicit RetryLogDamper(Clock clock = &std::chrono::steady_clock::now);
    void setOutput(Output output) { sink_ = std::move(output); }

    // The update cycle's bounds, and the outcome of each default write made in it. A retry
    // cycle is one that only a failed write asked for.
    void cycleStarted(bool isRetry);
    void writeFailed(DeviceType type);
    void writeSucceeded(DeviceType type);
    void cycleEnded();

    // Between cycleStarted() and cycleEnded().
    bool inCycle() const { return inCycle_; }
    // Inside a retry cycle.
    bool inRetryCycle() const { return inCycle_ && cycleIsRetry_; }
    // Writes one of the lines the update cycle writes each time it runs. Only a line of a retry
    // cycle (by default, of the running cycle) is ever held back.
    void logRoutine(const QString& message) { logRoutine(message, inRetryCycle()); }
    void logRoutine(const QString& message, bool ofRetryCycle);

    bool isDamping() const { return damping_; }

private:
    struct Repeats {
        std::chrono::steady_clock::time_point lastWritten;
        std::chrono::steady_clock::duration interval;
        long long heldBack = 0;
    };
    struct Direction {
        long long failures = 0;       // in a row, across cycles
        bool failedThisCycle = false;
        bool succeededThisCycle = false;
    };
    Direction& direction(DeviceType type) { return type == DeviceType::input ? input_ : output_; }
    void endRunOfFailures(DeviceType type);
    // The routine line as it is to be written, or none to hold it back.
    std::optional<QString> pass(const QString& message, bool ofRetryCycle);

    Clock clock_;
    Output sink_;
    Direction input_;
    Direction output_;
    bool inCycle_ = false;
    bool cycleIsRetry_ = false;
    bool damping_ = false;
    QSet<QString> cycleLines_; // what the running retry cycle wrote before damping began
    QHash<QString, Repeats> repeats_;
};
