/*
 * Tracks one wait: the first failed try begins it, starts the clock and logs once; later failures
 * double the interval; a success logs how long the wait took.
 */
#include "store/DatabaseWait.h"

#include "store/Log.h"

#include <algorithm>

std::chrono::milliseconds DatabaseWait::tryFailed(const QString& reason)
{
    if (!waiting_) {
        waiting_ = true;
        interval_ = firstInterval;
        since_.start();
        log(QStringLiteral("⏳ Database held by another program (") + reason + QStringLiteral("); retrying ") + what_ +
            QStringLiteral(" until it is free"));
        return interval_;
    }
    // From 200 ms the intervals run 400, 800, 1600, 3200, then stay at 3200.
    interval_ = std::min(interval_ * 2, std::chrono::milliseconds(maxInterval));
    return interval_;
}

void DatabaseWait::trySucceeded()
{
    if (!waiting_) return;
    waiting_ = false;
    log(QStringLiteral("💾 Database free again; ") + what_ + QLatin1Char(' ') + done_ + QStringLiteral(" after ") +
        QString::number(double(since_.elapsed()) / 1000.0, 'f', 1) + QStringLiteral(" s"));
}
