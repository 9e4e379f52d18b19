#pragma once
// One device as the hardware layer lists it during one enumeration.

#include "engine/DeviceTypes.h"
#include "platform/audio/AudioHardware.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class FoundDevice {
public:
    explicit FoundDevice(AudioObjectID id) : id(id) {}

    AudioObjectID id;
    std::optional<QString> originalUid;
    std::optional<QString> originalName;
    std::optional<bool> originalHasOutput;
    std::optional<bool> originalHasInput;

    bool hasOutput() const; // live, falling back to the capture
    bool hasInput() const;
    std::optional<QString> uid() const; // capture, else live
    std::optional<QString> name() const;
    bool isAlive() const; // always live

    bool operator==(const FoundDevice& other) const { return uid() == other.uid(); }
};

using FoundDevices = std::vector<std::shared_ptr<FoundDevice>>;

// The IDs the layer lists, in its order; none when the list cannot be read (logged). A list
// that shrank after its size was read ends in zeros.
std::optional<std::vector<AudioObjectID>> listedDeviceIds();
FoundDevices enumerateDevices();
// The same, but none when the device list cannot be read (the failure is logged alike), which
// is not the same as an empty list.
std::optional<FoundDevices> enumerateDevicesIfListed();
// The property holding the direction's default device on the system object.
AudioObjectPropertySelector defaultDeviceSelector(DeviceType type);
AudioObjectID currentDefaultDeviceId(DeviceType type);
