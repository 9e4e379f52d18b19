#pragma once
// A simulated audio system serving the hardware layer, scriptable from tests and used by
// TAVIMOR_AUDIO_BACKEND=simulated. Notifications arrive on the Qt main thread, as from a
// real system: a change of the device list or of a default raises its notification.

#include "platform/audio/AudioHardwareBackend.h"

#include <optional>
#include <set>

namespace audio {

struct SimulatedDevice {
    std::string uid;
    std::string name;
    std::vector<std::uint32_t> inputStreams;  // channel count per input stream
    std::vector<std::uint32_t> outputStreams; // channel count per output stream
    bool alive = true;
};

class SimulatedAudioSystem : public AudioHardwareBackend {
public:
    SimulatedAudioSystem();
    ~SimulatedAudioSystem() override;
    // A few devices for trying the application without an audio server.
    static std::shared_ptr<SimulatedAudioSystem> withDemoDevices();

    // Adds a device (object IDs start at 100 and are never reused); raises a device-list change.
    AudioObjectID addDevice(const SimulatedDevice& device);
    // Removes it; a default pointing at it becomes 0 and raises its own change.
    // The scripting calls throw std::out_of_range for an ID that is not listed.
    void removeDevice(AudioObjectID id);
    // Raises a device-list change, as a profile change does; a default whose device loses
    // that direction becomes 0 and raises its own change.
    void setStreams(AudioObjectID id, std::vector<std::uint32_t> inputStreams, std::vector<std::uint32_t> outputStreams);
    void setAlive(AudioObjectID id, bool alive); // raises nothing
    // An audio system that cannot be reached fails the reads of its device list and defaults
    // and every default write with kAudioHardwareNotRunningError; it raises a device-list change
    // when it goes out of reach and nothing more until it is back, when it raises the
    // device-list change and both default changes, as a server that comes back does. Its
    // devices stay as scripted meanwhile.
    void setReachable(bool reachable);
    AudioObjectID deviceId(const std::string& uid) const; // 0 when not listed

    // Changes a default "from outside", raising the default-changed notification unless it
    // already is that device. id 0 clears it; a device lacking the direction throws
    // std::invalid_argument.
    void setDefaultFromOutside(bool input, AudioObjectID id);
    AudioObjectID defaultDevice(bool input) const;

    // Fault injection. A read fault covers the size and the data read of its property
    // (the device list has one for each); the default-read fault covers both defaults.
    // The two one-shot write faults replace each other; the later call wins.
    void failNextDefaultWrite(OSStatus status);     // the next default write returns status
    void ignoreNextDefaultWrite();                  // accepted (noErr) without taking effect
    void failDefaultWrites(std::optional<OSStatus> status); // every write fails until reset with nullopt
    // While on, a default write that would take effect is answered later, as a server's is:
    // the call returns noErr and the write stays unsettled until it is answered below. A
    // write made while an earlier one waits replaces it: both are answered, in the order
    // they were made, and only the last takes effect.
    void answerDefaultWritesLater(bool later);
    // Answers every unsettled write of each direction with status: the last one applied
    // (noErr, raising its default change) or failed; the outcome is announced.
    void settleDefaultWrites(OSStatus status = noErr);
    // Answers only the earliest unsettled write of the direction, as a server answers the
    // first of two requests before it reads the second.
    void settleEarliestDefaultWrite(bool input, OSStatus status);
    void failDeviceListSizeRead(std::optional<OSStatus> status);
    void failDeviceListDataRead(std::optional<OSStatus> status);
    void failUidRead(AudioObjectID id, std::optional<OSStatus> status);
    void failNameRead(AudioObjectID id, std::optional<OSStatus> status);
    void failStreamRead(AudioObjectID id, std::optional<OSStatus> status);
    void failDefaultRead(std::optional<OSStatus> status);
    // The next device-list data read answers as if the last n devices had gone since the size read.
    void shrinkListBeforeNextDataRead(std::size_t n);

    // Counters for tests and benchmarks: every default write that reached the system.
    int defaultWriteCount() const;

    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 std::uint32_t& outSize) override;
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             std::uint32_t& ioSize, void* outData) override;

protected:
    std::shared_ptr<const HardwareSnapshot> snapshot() const override;
    OSStatus writeDefaultDevice(bool input, AudioObjectID device, std::uint32_t write) override;

private:
    void raise(AudioObjectPropertySelector selector);
    // Answers the direction's earliest unsettled write; false when none waits.
    bool answerEarliestWrite(bool input, OSStatus status);

    struct State;
    std::unique_ptr<State> state_;
};

} // namespace audio
