#include "platform/audio/PulseServerHealth.h"

#include <chrono>

namespace audio {

PulseServerHealth::PulseServerHealth(pa_mainloop_api* api, Probe probe)
    : probe_(std::move(probe)), probeAgain_(std::make_unique<PulseTimer>(api, [this] { sendProbe(); }))
{
}

void PulseServerHealth::unanswered()
{
    if (!responsive_) return; // its probe is out already
    responsive_ = false;
    sendProbe();
}

void PulseServerHealth::heard()
{
    responsive_ = true;
    probeAgain_->cancel();
    // The probe still out, if any, is left to finish: this may run inside its callback.
}

void PulseServerHealth::reset()
{
    responsive_ = true;
    probeAgain_->cancel();
    outstanding_.reset();
}

void PulseServerHealth::sendProbe()
{
    if (responsive_) return;
    outstanding_ = probe_([this](bool answered) {
        if (answered)
            heard();
        else if (!responsive_)
            probeAgain_->armAt(std::chrono::steady_clock::now());
    });
}

} // namespace audio
