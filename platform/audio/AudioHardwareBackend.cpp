/*
 * Serves the audio property table for the system object and each device: size reads, data reads,
 * default-device writes and listener registration. Each read takes the current snapshot once and
 * answers from it, so a size read and the data read after it may see different snapshots. A
 * default-device write records a numbered outcome per direction under outcomesMutex_, and the
 * concrete backend may complete it later through settleDefaultWrite. notify copies the matching
 * listeners under their own mutex and posts each block to its queue object.
 */
#include "platform/audio/AudioHardwareBackend.h"

#include <QMetaObject>

#include <algorithm>
#include <cstring>
#include <optional>

namespace audio {

// Linear search by ID; the returned pointer points into this snapshot and stays valid only while
// the caller keeps the snapshot alive.
const DeviceSnapshot* HardwareSnapshot::device(AudioObjectID id) const
{
    auto it = std::find_if(devices.begin(), devices.end(), [id](const DeviceSnapshot& d) { return d.id == id; });
    return it == devices.end() ? nullptr : &*it;
}

namespace {

// The three hardware-backed system properties: they fail with kAudioHardwareNotRunningError while
// the system is unreachable. Along with the write outcome, they are the only ones that take
// listeners.
bool isSystemProperty(AudioObjectPropertySelector selector)
{
    return selector == kAudioHardwarePropertyDevices || selector == kAudioHardwarePropertyDefaultInputDevice ||
           selector == kAudioHardwarePropertyDefaultOutputDevice;
}

// Which direction's write outcome the scope names; none for another scope.
std::optional<bool> writeOutcomeDirection(AudioObjectPropertyScope scope)
{
    if (scope == kAudioObjectPropertyScopeInput) return true;
    if (scope == kAudioObjectPropertyScopeOutput) return false;
    return std::nullopt;
}

// A global or any other scope has no stream list; callers turn the nullptr into an
// unknown-property error.
const std::vector<std::uint32_t>* streamsFor(const DeviceSnapshot& device, AudioObjectPropertyScope scope)
{
    if (scope == kAudioObjectPropertyScopeInput) return &device.inputStreams;
    if (scope == kAudioObjectPropertyScopeOutput) return &device.outputStreams;
    return nullptr;
}

// A device has no writable or announced properties; any other object is unknown.
OSStatus nonSystemObjectStatus(const HardwareSnapshot& state, AudioObjectID object)
{
    return state.device(object) ? kAudioHardwareUnknownPropertyError : kAudioHardwareBadObjectError;
}

} // namespace

OSStatus AudioHardwareBackend::getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                   std::uint32_t& outSize)
{
    // The write outcome lives in outcomes_, not in the snapshot, so it is answered before any
    // snapshot is taken and stays readable while the system is unreachable.
    if (object == kAudioObjectSystemObject && address.mSelector == kAudioHardwarePropertyDefaultWriteOutcome) {
        if (!writeOutcomeDirection(address.mScope)) return kAudioHardwareUnknownPropertyError;
        outSize = sizeof(AudioDefaultWriteOutcome);
        return noErr;
    }
    // Holding the shared_ptr keeps this snapshot alive for the whole call, even if a new one is
    // published meanwhile.
    const std::shared_ptr<const HardwareSnapshot> shared = snapshot();
    const HardwareSnapshot& state = *shared;
    if (object == kAudioObjectSystemObject) {
        if (!state.reachable && isSystemProperty(address.mSelector)) return kAudioHardwareNotRunningError;
        if (address.mSelector == kAudioHardwarePropertyDevices)
            outSize = std::uint32_t(state.devices.size() * sizeof(AudioObjectID));
        else if (isSystemProperty(address.mSelector))
            outSize = sizeof(AudioObjectID);
        else
            return kAudioHardwareUnknownPropertyError;
        return noErr;
    }
    const DeviceSnapshot* device = state.device(object);
    if (!device) return kAudioHardwareBadObjectError;
    switch (address.mSelector) {
    case kAudioDevicePropertyDeviceUID:
    case kAudioObjectPropertyName:
        outSize = sizeof(AudioStringRef);
        return noErr;
    case kAudioDevicePropertyDeviceIsAlive:
        outSize = sizeof(std::uint32_t);
        return noErr;
    case kAudioDevicePropertyStreamConfiguration: {
        const auto* streams = streamsFor(*device, address.mScope);
        if (!streams) return kAudioHardwareUnknownPropertyError;
        // The size grows with the stream count: a device with two input streams reports
        // audioBufferListSize(2) for the input scope.
        outSize = audioBufferListSize(std::uint32_t(streams->size()));
        return noErr;
    }
    default:
        return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus AudioHardwareBackend::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                               std::uint32_t& ioSize, void* outData)
{
    // Copies a fixed-size value only when the caller's buffer fits and reports the written size
    // back through ioSize; a smaller buffer gets kAudioHardwareBadPropertySizeError and nothing is
    // written.
    auto writeValue = [&](const auto& value) -> OSStatus {
        if (ioSize < sizeof(value)) return kAudioHardwareBadPropertySizeError;
        std::memcpy(outData, &value, sizeof(value));
        ioSize = sizeof(value);
        return noErr;
    };
    if (object == kAudioObjectSystemObject && address.mSelector == kAudioHardwarePropertyDefaultWriteOutcome) {
        const std::optional<bool> input = writeOutcomeDirection(address.mScope);
        if (!input) return kAudioHardwareUnknownPropertyError;
        // The lock keeps a settle on another thread from changing the outcome while it is copied.
        std::lock_guard lock(outcomesMutex_);
        return writeValue(outcomes_[*input]);
    }
    const std::shared_ptr<const HardwareSnapshot> shared = snapshot();
    const HardwareSnapshot& state = *shared;

    if (object == kAudioObjectSystemObject) {
        if (!state.reachable && isSystemProperty(address.mSelector)) return kAudioHardwareNotRunningError;
        switch (address.mSelector) {
        case kAudioHardwarePropertyDevices: {
            // A list that shrank since the size read fills what it has and says so in ioSize.
            const std::size_t room = ioSize / sizeof(AudioObjectID);
            // Room for three IDs with five devices listed copies the first three and reports three
            // IDs' worth; a longer list is cut without an error.
            const std::size_t count = std::min(room, state.devices.size());
            auto* ids = static_cast<AudioObjectID*>(outData);
            for (std::size_t i = 0; i < count; ++i) ids[i] = state.devices[i].id;
            ioSize = std::uint32_t(count * sizeof(AudioObjectID));
            return noErr;
        }
        case kAudioHardwarePropertyDefaultInputDevice:
            return writeValue(state.defaultInput);
        case kAudioHardwarePropertyDefaultOutputDevice:
            return writeValue(state.defaultOutput);
        default:
            return kAudioHardwareUnknownPropertyError;
        }
    }

    const DeviceSnapshot* device = state.device(object);
    if (!device) return kAudioHardwareBadObjectError;
    switch (address.mSelector) {
    case kAudioDevicePropertyDeviceUID:
    case kAudioObjectPropertyName:
        if (ioSize < sizeof(AudioStringRef)) return kAudioHardwareBadPropertySizeError;
        // UID and name share one path; the selector decides which string becomes the
        // AudioStringRef.
        return writeValue(AudioStringCreate(address.mSelector == kAudioDevicePropertyDeviceUID ? device->uid
                                                                                              : device->name));
    case kAudioDevicePropertyDeviceIsAlive:
        return writeValue(std::uint32_t(device->alive ? 1 : 0));
    case kAudioDevicePropertyStreamConfiguration: {
        const auto* streams = streamsFor(*device, address.mScope);
        if (!streams) return kAudioHardwareUnknownPropertyError;
        const std::uint32_t needed = audioBufferListSize(std::uint32_t(streams->size()));
        if (ioSize < needed) return kAudioHardwareBadPropertySizeError;
        // Zeroing the whole list first leaves every field except the buffer count and the channel
        // counts at zero.
        std::memset(outData, 0, needed);
        auto* list = static_cast<AudioBufferList*>(outData);
        list->mNumberBuffers = std::uint32_t(streams->size());
        // Each stream becomes one buffer carrying only its channel count: streams {2, 1} give two
        // buffers with 2 and 1 channels.
        for (std::size_t i = 0; i < streams->size(); ++i) list->mBuffers[i].mNumberChannels = (*streams)[i];
        ioSize = needed;
        return noErr;
    }
    default:
        return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus AudioHardwareBackend::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                               std::uint32_t size, const void* data)
{
    // Only the defaults of the system object are writable: a known device gets an unknown-property
    // error, and any other object gets a bad-object error.
    if (object != kAudioObjectSystemObject) return nonSystemObjectStatus(*snapshot(), object);
    // The flag also indexes outcomes_: true is the input slot, false the output slot.
    const bool input = address.mSelector == kAudioHardwarePropertyDefaultInputDevice;
    if (!input && address.mSelector != kAudioHardwarePropertyDefaultOutputDevice)
        return kAudioHardwareUnknownPropertyError;
    // Exactly one object ID is accepted; any other size is refused before an outcome is recorded.
    if (size != sizeof(AudioObjectID)) return kAudioHardwareBadPropertySizeError;
    AudioObjectID device = 0;
    std::memcpy(&device, data, sizeof(device));
    std::uint32_t write = 0;
    {
        std::lock_guard lock(outcomesMutex_);
        // One counter numbers the writes of both directions, so an answer can be matched to the
        // write that asked for it. If input writes 4 and 5 were made, a late answer for 4 is
        // ignored by settleDefaultWrite.
        write = ++lastWrite_;
        // The outcome is replaced before the call, so a reader already sees this device and write
        // number rather than the previous write's.
        outcomes_[input] = {device, noErr, 0, write};
    }
    // A server that answers later settles the outcome from its own thread, possibly before
    // this returns; until then it reads as unsettled.
    const OSStatus status = writeDefaultDevice(input, device, write);
    // The caller hears noErr while the server decides; the real result reaches it only through the
    // write-outcome property and its notification.
    if (status == writeAwaitsServer) return noErr;
    std::lock_guard lock(outcomesMutex_);
    // An immediate answer is recorded as settled and returned to the caller directly; unlike a
    // deferred one, it sends no notification.
    outcomes_[input] = {device, status, 1, write};
    return status;
}

void AudioHardwareBackend::settleDefaultWrite(bool input, std::uint32_t write, OSStatus status)
{
    {
        std::lock_guard lock(outcomesMutex_);
        AudioDefaultWriteOutcome& outcome = outcomes_[input];
        // A later write has replaced this one, of the same device or not: its own outcome counts.
        if (outcome.settled || outcome.write != write) return;
        outcome.status = status;
        outcome.settled = 1;
    }
    // Announced only when this call actually settled the outcome, and only after the lock is
    // released.
    notify(kAudioHardwarePropertyDefaultWriteOutcome);
}

OSStatus AudioHardwareBackend::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                   DispatchQueue queue, AudioObjectPropertyListenerBlock listener)
{
    if (object != kAudioObjectSystemObject) return nonSystemObjectStatus(*snapshot(), object);
    // The write outcome takes listeners although it is no hardware property, so deferred results
    // can be heard.
    if (!isSystemProperty(address.mSelector) && address.mSelector != kAudioHardwarePropertyDefaultWriteOutcome)
        return kAudioHardwareUnknownPropertyError;
    // A null queue is refused here; a queue destroyed later reads null through its QPointer and is
    // skipped in notify.
    if (!queue) return kAudioHardwareIllegalOperationError;
    std::lock_guard lock(listenersMutex_);
    listeners_.push_back({address, queue, std::move(listener)});
    return noErr;
}

void AudioHardwareBackend::notify(AudioObjectPropertySelector selector)
{
    // Matching listeners are copied under the lock, so the lock is held only for the copy and not
    // while posting.
    std::vector<Listener> targets;
    {
        std::lock_guard lock(listenersMutex_);
        for (const auto& l : listeners_)
            if (l.address.mSelector == selector) targets.push_back(l);
    }
    for (auto& target : targets) {
        if (!target.queue) continue;
        // Each block is queued onto its queue object's thread with its own copy of the address, so
        // it runs later even when notify is called on that thread; 1 is the number of addresses
        // passed.
        QMetaObject::invokeMethod(
            target.queue.data(),
            [block = target.block, address = target.address] { block(1, &address); },
            Qt::QueuedConnection);
    }
}

} // namespace audio
