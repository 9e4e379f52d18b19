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
        over_.stop();
        readableAgainSince_.invalidate();
        return false;
    }
    if (cameBack) {
        readableAgainSince_.start();
        over_.start();
    }
    return !readableAgainSince_.isValid() || readableAgainSince_.elapsed() >= graceMs;
}
