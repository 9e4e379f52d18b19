/*
 * Counts each direction's default-write failures in a row across update cycles and, from the
 * second failing retry cycle on, runs the routine lines of retry cycles through a schedule kept
 * for each line. cycleStarted() clears the flags for the cycle, and writeFailed()/writeSucceeded()
 * set them. cycleEnded() reads those flags to start the damping, to close a direction's run of
 * failures with one summary line, and to stop damping once neither direction has failures.
 * logRoutine() sends each line through pass() and hands whatever passes to the output, or to the
 * log when no output is set.
 */
#include "engine/RetryLogDamper.h"

#include "store/Log.h"

RetryLogDamper::RetryLogDamper(Clock clock) : clock_(std::move(clock)) {}

void RetryLogDamper::cycleStarted(bool isRetry)
{
    inCycle_ = true;
    cycleIsRetry_ = isRetry;
    cycleLines_.clear();
    for (Direction* d : {&input_, &output_}) d->failedThisCycle = d->succeededThisCycle = false;
}

void RetryLogDamper::writeFailed(DeviceType type)
{
    Direction& d = direction(type);
    ++d.failures;
    d.failedThisCycle = true;
}

void RetryLogDamper::writeSucceeded(DeviceType type)
{
    direction(type).succeededThisCycle = true;
}

void RetryLogDamper::cycleEnded()
{
    inCycle_ = false;
    // A single failure's retry is written in full too; from the second failure in a row on,
    // the retries repeat what was written.
    const bool failedAgain = (input_.failedThisCycle && input_.failures > 1) ||
                             (output_.failedThisCycle && output_.failures > 1);
    // Entering damping seeds repeats_ with the lines this cycle already wrote, stamped now, so the
    // same lines from the next cycles are held back for firstInterval instead of being written
    // again.
    if (failedAgain && !damping_) {
        damping_ = true;
        const auto now = clock_();
        for (const QString& line : std::as_const(cycleLines_)) repeats_.insert(line, {now, firstInterval, 0});
    }
    cycleLines_.clear();
    for (DeviceType type : {DeviceType::input, DeviceType::output}) {
        const Direction& d = direction(type);
        // A direction that has a run of failures but did not fail this cycle ends its run here:
        // one summary line is written and its count goes back to zero.
        if (d.failures > 0 && !d.failedThisCycle) endRunOfFailures(type);
    }
    if (!input_.failures && !output_.failures && damping_) {
        damping_ = false;
        repeats_.clear();
    }
}

void RetryLogDamper::endRunOfFailures(DeviceType type)
{
    Direction& d = direction(type);
    // 1 failure reads "1 failed attempt"; 3 read "3 failed attempts".
    const QString attempts = QString::number(d.failures) + (d.failures == 1 ? QStringLiteral(" failed attempt")
                                                                          : QStringLiteral(" failed attempts"));
    d.failures = 0;
    if (d.succeededThisCycle)
        log(QStringLiteral("INFO - default ") + deviceTypeName(type) + QStringLiteral(" device set after ") + attempts);
    else
        log(QStringLiteral("INFO - default ") + deviceTypeName(type) +
            QStringLiteral(" device no longer retried after ") + attempts);
}

void RetryLogDamper::logRoutine(const QString& message, bool ofRetryCycle)
{
    const std::optional<QString> written = pass(message, ofRetryCycle);
    if (!written) return;
    if (sink_)
        sink_(*written);
    else
        log(*written);
}

std::optional<QString> RetryLogDamper::pass(const QString& message, bool ofRetryCycle)
{
    if (!ofRetryCycle) return message;
    if (!damping_) {
        // Only a retry cycle can start the damping; only its lines are kept.
        if (input_.failures || output_.failures) cycleLines_.insert(message);
        return message;
    }
    const auto now = clock_();
    auto it = repeats_.find(message);
    if (it == repeats_.end()) {
        repeats_.insert(message, {now, firstInterval, 0});
        return message;
    }
    Repeats& r = *it;
    if (now - r.lastWritten < r.interval) {
        ++r.heldBack;
        return std::nullopt;
    }
    // Example: a line written 10 s ago and held back 99 times since is written as "... (repeated
    // 100 times)" and then waits 20 s; the interval doubles each time, up to maxInterval.
    const long long times = r.heldBack + 1;
    r.lastWritten = now;
    r.interval = std::min<std::chrono::steady_clock::duration>(r.interval * 2, maxInterval);
    r.heldBack = 0;
    return message + QStringLiteral(" (repeated ") + QString::number(times) + QStringLiteral(" times)");
}
