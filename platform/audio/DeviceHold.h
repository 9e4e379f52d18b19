#pragma once
// Keeps what a device offered for a moment after the server stopped listing it. A profile
// switch removes a card's sinks and sources and brings the new ones up a little later (tens
// of milliseconds, up to about 0.3 s for a Bluetooth headset); for that moment the device and
// each direction it had stay listed as they were, with their ID, and a default that was on
// them stays there. What is not back when the grace runs out goes for good.
//
// Plain data over snapshots and a clock the caller passes in, so the rule can be checked
// without a server; the backend re-publishes at nextExpiry().

#include "platform/audio/AudioHardwareBackend.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace audio {

class DeviceHold {
public:
    using Clock = std::chrono::steady_clock;

    // fresh as the server lists it now; previous as last published (after holding). A device
    // or direction of previous that fresh lacks is kept from previous until grace after it
    // was first missed; a device fresh lists again is no longer held.
    HardwareSnapshot apply(const HardwareSnapshot& fresh, const HardwareSnapshot& previous, Clock::time_point now,
                           Clock::duration grace);

    // When the earliest hold runs out; none while nothing is held.
    std::optional<Clock::time_point> nextExpiry(Clock::duration grace) const;
    bool holding() const { return !missingSince_.empty(); }
    void clear() { missingSince_.clear(); }

private:
    // (device UID, input?) -> when the server first stopped listing it
    std::map<std::pair<std::string, bool>, Clock::time_point> missingSince_;
};

} // namespace audio
