#pragma once
// Object IDs for devices of the audio server. The server's own indices change on replug,
// reconnect and profile change, so IDs are handed out per device UID: unique, never 0 or 1
// (unknown and the system object), stable while the device stays listed, never reused.

#include "platform/audio/AudioHardware.h"

#include <map>
#include <set>
#include <string>

namespace audio {

class PulseDeviceIds {
public:
    // The device's ID, handing out the next one to a UID not seen since it was last dropped.
    AudioObjectID idFor(const std::string& uid);
    // Forgets every UID not in listed; such a device gets a new ID when it comes back.
    void keepOnly(const std::set<std::string>& listed);

private:
    static constexpr AudioObjectID firstId = 2;
    std::map<std::string, AudioObjectID> ids_;
    AudioObjectID next_ = firstId;
};

} // namespace audio
