#pragma once
// Keeps a default-device write that keeps failing from filling the log. The engine retries
// such a write every 0.1 s, and every retry cycle logs the same lines again. The first two
// failing cycles are written in full; from then on each line already written is held back and
// written again only at growing intervals (10 s, 20 s, 40 s, ... up to maxInterval), with the
// count of its repeats; a line not seen before in the run of failures is written at once.
// So a line repeated every 0.1 s for an hour is written ten times. When no direction fails
// any more, one line says so and the log is written as usual again.

#include "engine/DeviceTypes.h"
#include "store/Log.h"

#include <QHash>
#include <QSet>

#include <chrono>
#include <functional>

class RetryLogDamper : public LogGate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds firstInterval{10};
    static constexpr std::chrono::hours maxInterval{1};

    // Installs itself as the log's gate for its lifetime.
    explicit RetryLogDamper(Clock clock = &std::chrono::steady_clock::now);
    ~RetryLogDamper() override;
    RetryLogDamper(const RetryLogDamper&) = delete;
    RetryLogDamper& operator=(const RetryLogDamper&) = delete;

    // The update cycle's bounds, and the outcome of each default write made in it.
    void cycleStarted();
    void writeFailed(DeviceType type);
    void writeSucceeded(DeviceType type);
    void cycleEnded();

    bool isDamping() const { return damping_; }
    std::optional<QString> pass(const QString& message) override;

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

    Clock clock_;
    Direction input_;
    Direction output_;
    bool inCycle_ = false;
    bool damping_ = false;
    QSet<QString> cycleLines_; // what the running cycle wrote before damping began
    QHash<QString, Repeats> repeats_;
};
