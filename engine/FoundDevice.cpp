/*
 * Wraps one hardware device ID with the values read when the device list was enumerated. `uid` and
 * `name` prefer those captured values, while the channel checks read live and fall back to them.
 * `listedDeviceIds` first asks the system object for the list's byte size, then fills a buffer of
 * that size. `enumerateDevicesIfListed` builds one `FoundDevice` per ID and captures its UID, name
 * and capabilities. `enumerateDevices` flattens an unreadable list into an empty one, while the
 * `IfListed` form keeps the two apart.
 */
#include "engine/FoundDevice.h"

#include "engine/HardwareReads.h"
#include "store/Log.h"

bool FoundDevice::hasOutput() const
{
    // A live channel read; when it fails, the value captured at enumeration, else false.
    return hardware::readHasChannels(id, kAudioObjectPropertyScopeOutput).value_or(originalHasOutput.value_or(false));
}

bool FoundDevice::hasInput() const
{
    return hardware::readHasChannels(id, kAudioObjectPropertyScopeInput).value_or(originalHasInput.value_or(false));
}

std::optional<QString> FoundDevice::uid() const
{
    // The captured UID wins, and a live read happens only when enumeration could not get one.
    if (originalUid) return originalUid;
    return hardware::readString(id, kAudioDevicePropertyDeviceUID).value;
}

std::optional<QString> FoundDevice::name() const
{
    if (originalName) return originalName;
    return hardware::readString(id, kAudioObjectPropertyName).value;
}

bool FoundDevice::isAlive() const
{
    // An unreadable state counts as not alive, whereas the reconciliation, reading `readIsAlive`
    // directly, treats that as departed.
    return hardware::readIsAlive(id).value_or(false);
}

FoundDevices enumerateDevices()
{
    // A list that cannot be read becomes empty here, so callers cannot tell it from having no
    // devices.
    return enumerateDevicesIfListed().value_or(FoundDevices{});
}

std::optional<std::vector<AudioObjectID>> listedDeviceIds()
{
    const AudioObjectPropertyAddress address = hardware::globalAddress(kAudioHardwarePropertyDevices);
    std::uint32_t size = 0;
    OSStatus status = AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &address, 0, nullptr, &size);
    if (status != noErr) {
        log(QStringLiteral("ERROR - ") + QString::number(status) + QStringLiteral(" from AudioObjectGetPropertyDataSize"));
        return std::nullopt;
    }

    // The byte size gives the ID count; for example, 12 bytes of 4-byte IDs give 3.
    const std::size_t count = size / sizeof(AudioObjectID);
    // One spare slot keeps the buffer valid when the list is empty.
    std::vector<AudioObjectID> deviceIds(count + 1, kAudioObjectUnknown);
    // The spare slot stays outside the requested size; slots the call does not fill keep
    // `kAudioObjectUnknown`.
    std::uint32_t dataSize = std::uint32_t(count * sizeof(AudioObjectID));
    status = AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, &dataSize, deviceIds.data());
    if (status != noErr) {
        log(QStringLiteral("ERROR - ") + QString::number(status) + QStringLiteral(" from AudioObjectGetPropertyData"));
        return std::nullopt;
    }
    // Only the spare slot is dropped: the returned `dataSize` is not used to trim, so unfilled
    // trailing slots stay for callers to skip.
    deviceIds.resize(count);
    return deviceIds;
}

std::optional<FoundDevices> enumerateDevicesIfListed()
{
    const std::optional<std::vector<AudioObjectID>> deviceIds = listedDeviceIds();
    if (!deviceIds) return std::nullopt;

    // A list that shrank after the size read leaves its last IDs at 0; callers drop them.
    FoundDevices devices;
    devices.reserve(deviceIds->size());
    for (AudioObjectID id : *deviceIds) {
        auto device = std::make_shared<FoundDevice>(id);
        device->originalUid = hardware::readString(device->id, kAudioDevicePropertyDeviceUID).value;
        device->originalName = hardware::readString(device->id, kAudioObjectPropertyName).value;
        // The capture fields are still unset here, so each capability is a live read or false.
        device->originalHasOutput = device->hasOutput();
        device->originalHasInput = device->hasInput();
        devices.push_back(std::move(device));
    }
    return devices;
}

AudioObjectPropertySelector defaultDeviceSelector(DeviceType type)
{
    return type == DeviceType::input ? kAudioHardwarePropertyDefaultInputDevice
                                     : kAudioHardwarePropertyDefaultOutputDevice;
}

AudioObjectID currentDefaultDeviceId(DeviceType type)
{
    const AudioObjectPropertyAddress address = hardware::globalAddress(defaultDeviceSelector(type));
    AudioObjectID device = kAudioObjectUnknown;
    std::uint32_t size = sizeof(device);
    // A failed read gives `kAudioObjectUnknown`, the same as having no default device.
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, &size, &device) != noErr)
        return kAudioObjectUnknown;
    return device;
}
