/*
 * Measures the grace with a single-shot precise timer. departuresAllowed starts it when the list
 * becomes readable again, and missedAtStart starts it only if it is not already running.
 */
#include "engine/DepartureGrace.h"

DepartureGrace::DepartureGrace(std::function<void()> whenOver)
{
    over_.setSingleShot(true);
    over_.setTimerType(Qt::PreciseTimer);
    over_.setInterval(graceMs);
    QObject::connect(&over_, &QTimer::timeout, std::move(whenOver));
}

bool DepartureGrace::departuresAllowed(bool listReadable)
{
    const bool cameBack = listReadable && !listWasReadable_;
    listWasReadable_ = listReadable;
    if (!listReadable) {
        // An unreadable list cancels a running grace, so a full grace starts again once the list
        // can be read.
        over_.stop();
        return false;
    }
    if (cameBack) over_.start();
    return !over_.isActive();
}

void DepartureGrace::missedAtStart()
{
    if (!over_.isActive()) over_.start();
}
