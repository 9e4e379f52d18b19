#pragma once
// Small readers over the hardware layer's property calls, shared by the device probe and the
// manager's look-ups. Each answers the call's status with the value, never retrying.

#include "platform/audio/AudioHardware.h"

#include <QString>

#include <optional>

namespace hardware {

// The address of a property in the global scope, main element: every address the engine
// uses except the stream layouts.
inline AudioObjectPropertyAddress globalAddress(AudioObjectPropertySelector selector)
{
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

struct StringRead {
    OSStatus status = noErr;
    std::optional<QString> value; // absent when the call failed or gave no string
};

// A string property of a device (global scope, main element) read into one pointer-sized
// slot; capacity is the byte count handed to the layer (capped at the slot's size).
StringRead readString(AudioObjectID object, AudioObjectPropertySelector selector,
                      std::uint32_t capacity = sizeof(AudioStringRef));

// Whether the device has a stream with channels in the scope; absent when a call fails.
std::optional<bool> readHasChannels(AudioObjectID device, AudioObjectPropertyScope scope);

// The device's liveness flag (size, then data); absent when a call fails.
std::optional<bool> readIsAlive(AudioObjectID device);

// The outcome of the direction's last default write; absent when the layer cannot tell.
std::optional<AudioDefaultWriteOutcome> readDefaultWriteOutcome(bool input);

} // namespace hardware
