#pragma once
// Object IDs for devices of the audio server. The server's own indices change on replug,
// reconnect and profile change, and a stored record may still carry the ID its device had in
// an earlier run, so an ID is derived from the device's UID alone: the same in every run,
// and never the ID of another device (a clash of two UIDs moves the later one on). IDs are
// never 0 or 1 (unknown and the system object) and fit the records' signed 32-bit field.

#include "platform/audio/AudioHardware.h"

#include <map>
#include <string>

namespace audio {

class PulseDeviceIds {
public:
    // The device's ID; a UID keeps its ID for the whole run, listed or not.
    AudioObjectID idFor(const std::string& uid);

    // The ID a UID gets when no other UID of this run has taken it first.
    static AudioObjectID preferredId(const std::string& uid);

private:
    static constexpr AudioObjectID firstId = 2;
    static constexpr AudioObjectID lastId = 0x7FFFFFFF;
    std::map<std::string, AudioObjectID> ids_;
    std::map<AudioObjectID, std::string> owners_;
};

} // namespace audio
