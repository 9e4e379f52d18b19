#pragma once
// Decides whether an update cycle may count listed-before devices as departed. Not while the
// hardware layer cannot list its devices at all (the audio server is gone, or not there yet):
// that is no news about any device. Nor for a short grace after it can list them again: a
// server that comes back lists its devices a moment after its first answer, and a device it
// lists within the grace counts as never gone. The start is treated alike when devices the
// last run left connected are missing (a server started with the session lists them late).
// When the grace is over, whenOver runs, so that a cycle then records the devices that did
// not come back.

#include <QTimer>

#include <functional>

class DepartureGrace {
public:
    static constexpr int graceMs = 2000;

    explicit DepartureGrace(std::function<void()> whenOver);

    // Called by every cycle with whether it could read the device list; answers whether that
    // cycle may record departures.
    bool departuresAllowed(bool listReadable);
    // The start-up cycle records no departure; one that misses devices calls this, so that
    // those still missing when the grace is over depart then.
    void missedAtStart();

private:
    bool listWasReadable_ = true; // a first list that cannot be read starts a grace once it can
    QTimer over_; // runs for the grace
};
