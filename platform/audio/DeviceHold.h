#pragma once
// Keeps what a device offered for a moment after the server stopped listing it. A profile
// switch removes a card's sinks and sources and brings the new ones up a little later (tens
// of milliseconds, up to about 0.3 s for a Bluetooth headset); for that moment the device
// stays listed as it was, with its ID, and a default that was on it stays there. A device
// still listed that lacks a direction it had is held only while the server says that
// direction is coming (the card's new profile has it): a headset switched to a profile
// without microphone loses it at once. A device that comes back under a new UID (plugged into
// another port) ends the hold of the old one at once. What is not back when the grace runs out
// goes.
//
// Plain data over snapshots and a clock the caller passes in, so the rule can be checked
// without a server; the backend re-publishes at nextExpiry().

#include "platform/audio/AudioHardwareBackend.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace audio {

class DeviceHold {
public:
    using Clock = std::chrono::steady_clock;

    // Whether a listed device lacking a direction is to have it back (device UID, input?).
    using Expected = std::function<bool(const std::string& uid, bool input)>;

    // fresh as the server lists it now; previous as last published (after holding). A device
    // of previous that fresh lacks, or an expected direction it lacks, is kept from previous
    // until grace after it was first missed.
    HardwareSnapshot apply(const HardwareSnapshot& fresh, const HardwareSnapshot& previous, Clock::time_point now,
                           Clock::duration grace, const Expected& expected);

    // When the earliest hold runs out; none while nothing is held.
    std::optional<Clock::time_point> nextExpiry(Clock::duration grace) const;
    bool holding() const { return !missingSince_.empty(); }
    void clear() { missingSince_.clear(); }

private:
    // (device UID, input?) -> when the server first stopped listing it
    std::map<std::pair<std::string, bool>, Clock::time_point> missingSince_;
};

} // namespace audio
