/*
 * Builds the layer's hardware snapshot from the mirrored server state and tells which
 * system-object notifications a change between two snapshots needs. makeHardwareSnapshot lists
 * state.devices() in their order, gives each a layer object ID through PulseDeviceIds, and maps
 * each default endpoint name to the ID of the device holding it. withPendingDefaultsKept puts back
 * the announced default of a direction whose server default names no listed endpoint.
 * changedProperties compares the devices position by position and the two default IDs.
 */
#include "platform/audio/PulseSnapshot.h"

#include <algorithm>

namespace audio {

namespace {

// Maps each server index to its endpoint's channel count, keeping the given order: sinks 3 and 5
// with 2 and 6 channels give the streams {2, 6}. at() throws std::out_of_range for an index
// missing from the map.
std::vector<std::uint32_t> channelCounts(const std::vector<std::uint32_t>& indices,
                                         const std::map<std::uint32_t, PulseEndpoint>& endpoints)
{
    std::vector<std::uint32_t> counts;
    counts.reserve(indices.size());
    for (std::uint32_t index : indices) counts.push_back(endpoints.at(index).channels);
    return counts;
}

// Every field a listener sees takes part, ID and alive flag included, so a device that keeps its
// UID under a new ID still counts as changed.
bool sameDevice(const DeviceSnapshot& a, const DeviceSnapshot& b)
{
    return a.id == b.id && a.uid == b.uid && a.name == b.name && a.inputStreams == b.inputStreams &&
           a.outputStreams == b.outputStreams && a.alive == b.alive;
}

// The server names a default that none of its sinks (sources) bears only between removing
// that endpoint and choosing the next default.
bool defaultAwaitsServer(const PulseServerState& state, bool input)
{
    const std::string& name = input ? state.defaultSourceName : state.defaultSinkName;
    // An empty name means the server names no default, so nothing is waiting.
    if (name.empty()) return false;
    const auto& endpoints = state.endpoints(input);
    // True only when no endpoint of the direction bears the name: default sink "x" after sink "x"
    // went and before the server named the next default.
    return std::none_of(endpoints.begin(), endpoints.end(), [&](const auto& entry) { return entry.second.name == name; });
}

} // namespace

HardwareSnapshot makeHardwareSnapshot(const PulseServerState& state, PulseDeviceIds& ids)
{
    HardwareSnapshot snapshot;
    // The order of devices() becomes the order of snapshot.devices, which changedProperties
    // compares position by position.
    for (const PulseDevice& device : state.devices()) {
        // ids is passed non-const, so this call may change it; inputs are the sources' channel
        // counts, outputs the sinks'.
        snapshot.devices.push_back({.id = ids.idFor(device.uid),
                                    .uid = device.uid,
                                    .name = device.name,
                                    .inputStreams = channelCounts(device.sources, state.sources),
                                    .outputStreams = channelCounts(device.sinks, state.sinks),
                                    .alive = true});
    }

    // A default gets an ID only when its endpoint belongs to a device and that UID is among the
    // devices just listed; a monitor, an unknown name or a card not yet known gives
    // kAudioObjectUnknown.
    auto idOfDefault = [&](bool input) -> AudioObjectID {
        const auto uid = state.deviceUidHolding(input, input ? state.defaultSourceName : state.defaultSinkName);
        if (!uid) return kAudioObjectUnknown;
        const auto it = std::find_if(snapshot.devices.begin(), snapshot.devices.end(),
                                     [&](const DeviceSnapshot& d) { return d.uid == *uid; });
        return it == snapshot.devices.end() ? kAudioObjectUnknown : it->id;
    };
    snapshot.defaultInput = idOfDefault(true);
    snapshot.defaultOutput = idOfDefault(false);
    return snapshot;
}

HardwareSnapshot withPendingDefaultsKept(HardwareSnapshot snapshot, const PulseServerState& state,
                                         const HardwareSnapshot& announced)
{
    // Each direction is decided alone: only the one whose default awaits the server keeps the
    // announced value.
    if (defaultAwaitsServer(state, true)) snapshot.defaultInput = announced.defaultInput;
    if (defaultAwaitsServer(state, false)) snapshot.defaultOutput = announced.defaultOutput;
    return snapshot;
}

std::vector<AudioObjectPropertySelector> changedProperties(const HardwareSnapshot& before,
                                                           const HardwareSnapshot& after)
{
    std::vector<AudioObjectPropertySelector> changed;
    // With two ranges, std::equal also fails on a length difference, so an added or removed device
    // is caught, and so is a reordering.
    if (!std::equal(before.devices.begin(), before.devices.end(), after.devices.begin(), after.devices.end(),
                    sameDevice))
        changed.push_back(kAudioHardwarePropertyDevices);
    if (before.defaultInput != after.defaultInput) changed.push_back(kAudioHardwarePropertyDefaultInputDevice);
    if (before.defaultOutput != after.defaultOutput) changed.push_back(kAudioHardwarePropertyDefaultOutputDevice);
    return changed;
}

} // namespace audio
