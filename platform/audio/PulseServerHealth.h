#pragma once
// Whether the audio server answers: the one place the libpulse backend keeps it. A request
// that passes its bound unanswered (a frozen server, say) makes the server unresponsive: the
// backend then asks it nothing that would queue behind it, and a probe asks whether it is
// back. Any answer or event from the server makes it responsive again. libpulse gives a
// request up after its own timeout (30 s) without an answer; the probe is then sent again, so
// a server that stalls longer is still heard from as soon as it reads its socket. One probe is
// outstanding at a time, so a long stall queues one small request per timeout at most.
// Runs on the libpulse loop thread; call it with the loop lock held.

#include "platform/audio/PulseOperation.h"
#include "platform/audio/PulseTimer.h"

#include <functional>
#include <memory>

namespace audio {

class PulseServerHealth {
public:
    // Sends one probe; its callback says whether the server answered (true) or libpulse gave
    // the request up (false). An invalid operation when it could not be sent.
    using Probe = std::function<PulseOperation(std::function<void(bool answered)> done)>;

    PulseServerHealth(pa_mainloop_api* api, Probe probe);

    bool responsive() const { return responsive_; }
    // A request went unanswered past its bound.
    void unanswered();
    // Any answer or event came from the server.
    void heard();
    // A new connection, or none: nothing is known against the server; no probe runs.
    void reset();

private:
    void sendProbe();

    Probe probe_;
    bool responsive_ = true;
    PulseOperation outstanding_;
    // Sends the next probe from outside the last one's callback, which cannot drop itself.
    std::unique_ptr<PulseTimer> probeAgain_;
};

} // namespace audio
