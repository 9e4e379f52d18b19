#pragma once
// Base of the audio backends: answers the property table from a snapshot of the hardware
// state that the concrete backend keeps, and fans notifications out to the listeners.
//
// A backend never changes a snapshot it has handed out: it replaces the whole snapshot when
// the hardware changes (copy on write). So a read takes a reference under the backend's lock
// and answers from it without the lock, and it sees one consistent state throughout.

#include "platform/audio/AudioHardware.h"

#include <QPointer>

#include <memory>
#include <mutex>
#include <vector>

namespace audio {

struct DeviceSnapshot {
    AudioObjectID id = kAudioObjectUnknown;
    std::string uid;
    std::string name;
    std::vector<std::uint32_t> inputStreams;  // channel count of each input stream
    std::vector<std::uint32_t> outputStreams; // channel count of each output stream
    bool alive = true;
};

struct HardwareSnapshot {
    std::vector<DeviceSnapshot> devices = {}; // in the order the layer lists them
    AudioObjectID defaultInput = kAudioObjectUnknown;
    AudioObjectID defaultOutput = kAudioObjectUnknown;
    // False while the audio system cannot be reached: the device list and the defaults then
    // cannot be read (kAudioHardwareNotRunningError), which is not the same as no devices.
    bool reachable = true;

    const DeviceSnapshot* device(AudioObjectID id) const;
};

class AudioHardwareBackend {
public:
    virtual ~AudioHardwareBackend() = default;

    virtual OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                         std::uint32_t& outSize);
    virtual OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                     std::uint32_t& ioSize, void* outData);
    virtual OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                     std::uint32_t size, const void* data);
    OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 DispatchQueue queue, AudioObjectPropertyListenerBlock listener);

protected:
    // The current state, shared and immutable; called from the engine's thread.
    virtual std::shared_ptr<const HardwareSnapshot> snapshot() const = 0;
    // Make the device the default of one direction: noErr when the layer applied it, an error
    // when it refused, or writeAwaitsServer when the outcome of that write (the number the
    // outcome names it by) comes later through settleDefaultWrite (the caller is answered
    // noErr meanwhile).
    virtual OSStatus writeDefaultDevice(bool input, AudioObjectID device, std::uint32_t write) = 0;
    static constexpr OSStatus writeAwaitsServer = fourCharCode("wait");
    // Settles that write when it is still the direction's last and unsettled, and announces
    // it; an answer to a write that a later one replaced changes nothing. Safe from any thread.
    void settleDefaultWrite(bool input, std::uint32_t write, OSStatus status);

    // Announce that a system-object property changed (device list or a default). Safe from
    // any thread: each listener of that selector runs later on its own queue.
    void notify(AudioObjectPropertySelector selector);

private:
    struct Listener {
        AudioObjectPropertyAddress address;
        QPointer<QObject> queue;
        AudioObjectPropertyListenerBlock block;
    };
    std::mutex listenersMutex_;
    std::vector<Listener> listeners_;
    mutable std::mutex outcomesMutex_;
    AudioDefaultWriteOutcome outcomes_[2]; // [input]
    std::uint32_t lastWrite_ = 0;
};

} // namespace audio
