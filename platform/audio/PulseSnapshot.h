#pragma once
// Turns the mirrored server state into the layer's snapshot, and tells which system-object
// properties differ between two snapshots (the notifications a change deserves).

#include "platform/audio/AudioHardwareBackend.h"
#include "platform/audio/PulseDeviceIds.h"
#include "platform/audio/PulseServerState.h"

#include <vector>

namespace audio {

// Devices with their IDs and channel layouts; a default whose sink or source is unknown,
// a monitor or not yet on a known card is 0, never a guess.
HardwareSnapshot makeHardwareSnapshot(const PulseServerState& state, PulseDeviceIds& ids);

// The snapshot as its listeners are to learn of it. When the default sink (source) goes, the
// server names the next default right after; until then that default keeps the value last
// announced, so one change of the server's default is one notification, not two via "none".
HardwareSnapshot withPendingDefaultsKept(HardwareSnapshot snapshot, const PulseServerState& state,
                                         const HardwareSnapshot& announced);

// kAudioHardwarePropertyDevices when a device came, went or changed its UID, name or
// streams; the default input and output selectors when those IDs differ.
std::vector<AudioObjectPropertySelector> changedProperties(const HardwareSnapshot& before,
                                                           const HardwareSnapshot& after);

} // namespace audio
