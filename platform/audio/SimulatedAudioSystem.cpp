/*
 * Simulates an audio system for the hardware layer. A mutex-guarded State holds a HardwareSnapshot
 * that is never changed in place: each change edits a copy and swaps the pointer, so a snapshot
 * already handed out stays whole. Scripting calls change it under the lock and raise their
 * notifications only after releasing it, and raise says nothing while the system is out of reach.
 * Default writes pass through injected faults and may wait in per-direction queues until a test
 * answers them, earliest first. Property reads meet their injected faults before
 * AudioHardwareBackend answers them.
 */
#include "platform/audio/SimulatedAudioSystem.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace audio {

namespace {

// nextId only grows, so an ID is never reused within one system's life.
constexpr AudioObjectID kFirstDeviceId = 100;

// What the next default write does instead of its ordinary effect.
enum class NextWrite { ordinary, fail, ignore };

bool hasChannels(const std::vector<std::uint32_t>& streams)
{
    // A direction counts only with some stream of nonzero channels: {0} is no output, {0, 2} is
    // one.
    return std::any_of(streams.begin(), streams.end(), [](std::uint32_t channels) { return channels != 0; });
}

bool hasDirection(const DeviceSnapshot& device, bool input)
{
    return hasChannels(input ? device.inputStreams : device.outputStreams);
}

AudioObjectPropertySelector defaultSelector(bool input)
{
    return input ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice;
}

std::optional<OSStatus> faultFor(const std::map<AudioObjectID, OSStatus>& faults, AudioObjectID id)
{
    auto it = faults.find(id);
    return it == faults.end() ? std::nullopt : std::optional<OSStatus>(it->second);
}

void setFault(std::map<AudioObjectID, OSStatus>& faults, AudioObjectID id, std::optional<OSStatus> status)
{
    if (status)
        faults[id] = *status;
    else
        faults.erase(id);
}

// Clears a default whose device no longer offers that direction (or is gone); returns the
// notifications this raises.
std::vector<AudioObjectPropertySelector> dropStaleDefaults(HardwareSnapshot& hardware)
{
    std::vector<AudioObjectPropertySelector> changed;
    for (bool input : {true, false}) {
        AudioObjectID& current = input ? hardware.defaultInput : hardware.defaultOutput;
        if (current == kAudioObjectUnknown) continue;
        // A missing device, like one lacking the direction, clears the default.
        const DeviceSnapshot* device = hardware.device(current);
        if (device && hasDirection(*device, input)) continue;
        current = kAudioObjectUnknown;
        changed.push_back(defaultSelector(input));
    }
    return changed;
}

DeviceSnapshot& listedDevice(HardwareSnapshot& hardware, AudioObjectID id)
{
    auto it = std::find_if(hardware.devices.begin(), hardware.devices.end(),
                           [id](const DeviceSnapshot& d) { return d.id == id; });
    // Thrown inside edit, this leaves the state as it was, since edit replaces it only after the
    // change returns.
    if (it == hardware.devices.end()) throw std::out_of_range("no simulated device with ID " + std::to_string(id));
    return *it;
}

} // namespace

struct SimulatedAudioSystem::State {
    // Guards every field below; mutable so that const readers can lock it.
    mutable std::mutex mutex;
    // Shared with the reads in progress, so never changed in place: see edit.
    std::shared_ptr<const HardwareSnapshot> hardware = std::make_shared<const HardwareSnapshot>();
    AudioObjectID nextId = kFirstDeviceId;
    // Counts every write that reached writeDefaultDevice, including ones refused or failed.
    int defaultWrites = 0;

    // One-shot: the first write that finds the system reachable resets it to ordinary, whichever
    // branch follows.
    NextWrite nextWrite = NextWrite::ordinary;
    OSStatus nextWriteStatus = noErr;
    // While set, every reachable write not taken by a one-shot fail returns it.
    std::optional<OSStatus> everyWriteStatus;
    bool answerLater = false;
    struct UnsettledWrite {
        AudioObjectID device = kAudioObjectUnknown;
        std::uint32_t write = 0;
    };
    // Indexed by the bool input, so 0 holds output writes and 1 input writes; write is the
    // caller's write number, handed back to settleDefaultWrite.
    std::deque<UnsettledWrite> unsettled[2]; // [input], earliest first
    std::optional<OSStatus> listSizeFault;
    std::optional<OSStatus> listDataFault;
    std::optional<OSStatus> defaultReadFault;
    std::map<AudioObjectID, OSStatus> uidFaults;
    std::map<AudioObjectID, OSStatus> nameFaults;
    std::map<AudioObjectID, OSStatus> streamFaults;
    // How many devices the next list data read leaves out; that read resets it to 0.
    std::size_t shrinkBy = 0;

    // Makes the change on a copy of the state, which then replaces it (a change that throws
    // leaves the state as it was).
    template <typename Change>
    void edit(Change&& change)
    {
        // Copy, change, then swap: a reader holding the old pointer keeps an unchanged snapshot,
        // and a throwing change never reaches the swap.
        auto next = std::make_shared<HardwareSnapshot>(*hardware);
        change(*next);
        hardware = std::move(next);
    }

    // The fault a read of this property meets, if any.
    std::optional<OSStatus> readFault(AudioObjectID object, AudioObjectPropertySelector selector,
                                      bool sizeRead) const
    {
        // On the system object, the device list has separate size and data faults, both defaults
        // share one fault, and other selectors read normally; on a device, only the UID, name and
        // stream reads can fail, each per ID.
        if (object == kAudioObjectSystemObject) {
            if (selector == kAudioHardwarePropertyDevices) return sizeRead ? listSizeFault : listDataFault;
            if (selector == kAudioHardwarePropertyDefaultInputDevice ||
                selector == kAudioHardwarePropertyDefaultOutputDevice)
                return defaultReadFault;
            return std::nullopt;
        }
        if (selector == kAudioDevicePropertyDeviceUID) return faultFor(uidFaults, object);
        if (selector == kAudioObjectPropertyName) return faultFor(nameFaults, object);
        if (selector == kAudioDevicePropertyStreamConfiguration) return faultFor(streamFaults, object);
        return std::nullopt;
    }
};

SimulatedAudioSystem::SimulatedAudioSystem() : state_(std::make_unique<State>()) {}

SimulatedAudioSystem::~SimulatedAudioSystem() = default;

// The headset offers both directions but is made default for neither; each setDefaultFromOutside
// raises its own default notification.
std::shared_ptr<SimulatedAudioSystem> SimulatedAudioSystem::withDemoDevices()
{
    auto system = std::make_shared<SimulatedAudioSystem>();
    const AudioObjectID speakers =
        system->addDevice({"alsa_output.pci-0000_00_1f.3.analog-stereo", "Built-in Speakers", {}, {2}, true});
    const AudioObjectID microphone =
        system->addDevice({"alsa_input.pci-0000_00_1f.3.analog-mono", "Built-in Microphone", {1}, {}, true});
    system->addDevice({"alsa_card.usb-Generic_USB_Headset-00", "USB Headset", {1}, {2}, true});
    system->setDefaultFromOutside(false, speakers);
    system->setDefaultFromOutside(true, microphone);
    return system;
}

AudioObjectID SimulatedAudioSystem::addDevice(const SimulatedDevice& device)
{
    AudioObjectID id = kAudioObjectUnknown;
    {
        std::lock_guard lock(state_->mutex);
        // IDs are taken under the lock so concurrent adds get distinct ones; the notification
        // waits until the lock is released, as raise locks the same mutex.
        id = state_->nextId++;
        state_->edit([&](HardwareSnapshot& hardware) {
            hardware.devices.push_back({id, device.uid, device.name, device.inputStreams, device.outputStreams, device.alive});
        });
    }
    raise(kAudioHardwarePropertyDevices);
    return id;
}

void SimulatedAudioSystem::removeDevice(AudioObjectID id)
{
    std::vector<AudioObjectPropertySelector> changedDefaults;
    {
        std::lock_guard lock(state_->mutex);
        state_->edit([&](HardwareSnapshot& hardware) {
            // erase_if answers how many went; 0 means the ID was not listed, and the throw leaves
            // the state as it was.
            if (std::erase_if(hardware.devices, [id](const DeviceSnapshot& d) { return d.id == id; }) == 0)
                throw std::out_of_range("no simulated device with ID " + std::to_string(id));
            changedDefaults = dropStaleDefaults(hardware);
        });
    }
    // The device-list change is raised before the default changes it caused.
    raise(kAudioHardwarePropertyDevices);
    for (auto selector : changedDefaults) raise(selector);
}

void SimulatedAudioSystem::setStreams(AudioObjectID id, std::vector<std::uint32_t> inputStreams,
                                      std::vector<std::uint32_t> outputStreams)
{
    std::vector<AudioObjectPropertySelector> changedDefaults;
    {
        std::lock_guard lock(state_->mutex);
        state_->edit([&](HardwareSnapshot& hardware) {
            DeviceSnapshot& device = listedDevice(hardware, id);
            device.inputStreams = std::move(inputStreams);
            device.outputStreams = std::move(outputStreams);
            changedDefaults = dropStaleDefaults(hardware);
        });
    }
    // A changed stream layout re-creates the device's endpoints, as a profile change does.
    raise(kAudioHardwarePropertyDevices);
    for (auto selector : changedDefaults) raise(selector);
}

void SimulatedAudioSystem::setAlive(AudioObjectID id, bool alive)
{
    std::lock_guard lock(state_->mutex);
    // Only the alive flag of the snapshot changes; a listener sees it at its next read.
    state_->edit([&](HardwareSnapshot& hardware) { listedDevice(hardware, id).alive = alive; });
}

void SimulatedAudioSystem::raise(AudioObjectPropertySelector selector)
{
    {
        // Reachability is read under the lock, but notify runs outside it.
        std::lock_guard lock(state_->mutex);
        if (!state_->hardware->reachable) return; // a system out of reach tells nothing
    }
    notify(selector);
}

void SimulatedAudioSystem::setReachable(bool reachable)
{
    {
        std::lock_guard lock(state_->mutex);
        // Setting the current value changes nothing and raises nothing.
        if (state_->hardware->reachable == reachable) return;
        state_->edit([&](HardwareSnapshot& hardware) { hardware.reachable = reachable; });
    }
    // notify is called directly because raise would say nothing once reachable is false.
    if (!reachable) {
        notify(kAudioHardwarePropertyDevices);
        return;
    }
    for (AudioObjectPropertySelector selector : {kAudioHardwarePropertyDevices, kAudioHardwarePropertyDefaultInputDevice,
                                                 kAudioHardwarePropertyDefaultOutputDevice})
        notify(selector);
}

AudioObjectID SimulatedAudioSystem::deviceId(const std::string& uid) const
{
    std::lock_guard lock(state_->mutex);
    const auto& devices = state_->hardware->devices;
    auto it = std::find_if(devices.begin(), devices.end(), [&uid](const DeviceSnapshot& d) { return d.uid == uid; });
    return it == devices.end() ? kAudioObjectUnknown : it->id;
}

void SimulatedAudioSystem::setDefaultFromOutside(bool input, AudioObjectID id)
{
    {
        bool changed = false;
        std::lock_guard lock(state_->mutex);
        state_->edit([&](HardwareSnapshot& hardware) {
            // id 0 skips the check and clears the default; listedDevice throws std::out_of_range
            // for an unlisted id.
            if (id != kAudioObjectUnknown && !hasDirection(listedDevice(hardware, id), input))
                throw std::invalid_argument("simulated device " + std::to_string(id) + " has no " +
                                            (input ? "input" : "output"));
            // exchange stores id and yields the old value, so changed is true only when they
            // differ: setting 100 while 100 is the default raises nothing.
            changed = std::exchange(input ? hardware.defaultInput : hardware.defaultOutput, id) != id;
        });
        if (!changed) return;
    }
    raise(defaultSelector(input));
}

AudioObjectID SimulatedAudioSystem::defaultDevice(bool input) const
{
    std::lock_guard lock(state_->mutex);
    return input ? state_->hardware->defaultInput : state_->hardware->defaultOutput;
}

void SimulatedAudioSystem::failNextDefaultWrite(OSStatus status)
{
    std::lock_guard lock(state_->mutex);
    state_->nextWrite = NextWrite::fail;
    state_->nextWriteStatus = status;
}

void SimulatedAudioSystem::ignoreNextDefaultWrite()
{
    std::lock_guard lock(state_->mutex);
    state_->nextWrite = NextWrite::ignore;
}

void SimulatedAudioSystem::answerDefaultWritesLater(bool later)
{
    std::lock_guard lock(state_->mutex);
    state_->answerLater = later;
}

void SimulatedAudioSystem::settleDefaultWrites(OSStatus status)
{
    // Outputs first, then inputs; each queue is answered one write at a time until empty, so only
    // its last write can take effect.
    for (bool input : {false, true})
        while (answerEarliestWrite(input, status)) {
        }
}

void SimulatedAudioSystem::settleEarliestDefaultWrite(bool input, OSStatus status)
{
    // Does nothing when no write of that direction waits.
    answerEarliestWrite(input, status);
}

bool SimulatedAudioSystem::answerEarliestWrite(bool input, OSStatus status)
{
    State::UnsettledWrite answered;
    bool changed = false;
    {
        std::lock_guard lock(state_->mutex);
        // Indexed by the bool input, as the queues are filled in writeDefaultDevice.
        std::deque<State::UnsettledWrite>& waiting = state_->unsettled[input];
        if (waiting.empty()) return false;
        answered = waiting.front();
        waiting.pop_front();
        // A write replaced by a later one does not take effect.
        const AudioObjectID current = input ? state_->hardware->defaultInput : state_->hardware->defaultOutput;
        // Takes effect only as the last waiting write, on success and when the default differs:
        // with writes to 100 then 101 waiting, answering 100 changes nothing and answering 101
        // then sets 101.
        changed = waiting.empty() && status == noErr && current != answered.device;
        if (changed)
            state_->edit([&](HardwareSnapshot& hardware) {
                (input ? hardware.defaultInput : hardware.defaultOutput) = answered.device;
            });
    }
    // Both happen outside the lock: the default change is raised before the write's outcome goes
    // to settleDefaultWrite.
    if (changed) raise(defaultSelector(input));
    settleDefaultWrite(input, answered.write, status);
    return true;
}

void SimulatedAudioSystem::failDefaultWrites(std::optional<OSStatus> status)
{
    std::lock_guard lock(state_->mutex);
    // nullopt turns the every-write fault off.
    state_->everyWriteStatus = status;
}

void SimulatedAudioSystem::failDeviceListSizeRead(std::optional<OSStatus> status)
{
    std::lock_guard lock(state_->mutex);
    state_->listSizeFault = status;
}

void SimulatedAudioSystem::failDeviceListDataRead(std::optional<OSStatus> status)
{
    std::lock_guard lock(state_->mutex);
    state_->listDataFault = status;
}

void SimulatedAudioSystem::failUidRead(AudioObjectID id, std::optional<OSStatus> status)
{
    std::lock_guard lock(state_->mutex);
    // A nullopt status erases the device's entry, so its reads succeed again.
    setFault(state_->uidFaults, id, status);
}

void SimulatedAudioSystem::failNameRead(AudioObjectID id, std::optional<OSStatus> status)
{
    std::lock_guard lock(state_->mutex);
    setFault(state_->nameFaults, id, status);
}

void SimulatedAudioSystem::failStreamRead(AudioObjectID id, std::optional<OSStatus> status)
{
    std::lock_guard lock(state_->mutex);
    setFault(state_->streamFaults, id, status);
}

void SimulatedAudioSystem::failDefaultRead(std::optional<OSStatus> status)
{
    std::lock_guard lock(state_->mutex);
    state_->defaultReadFault = status;
}

void SimulatedAudioSystem::shrinkListBeforeNextDataRead(std::size_t n)
{
    std::lock_guard lock(state_->mutex);
    // Only the last call counts; the next device-list data read uses it once.
    state_->shrinkBy = n;
}

int SimulatedAudioSystem::defaultWriteCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->defaultWrites;
}

OSStatus SimulatedAudioSystem::getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                   std::uint32_t& outSize)
{
    {
        std::lock_guard lock(state_->mutex);
        // A fault replaces the whole read; the base class is asked only without one, after the
        // lock is released.
        if (auto fault = state_->readFault(object, address.mSelector, true)) return *fault;
    }
    return AudioHardwareBackend::getPropertyDataSize(object, address, outSize);
}

OSStatus SimulatedAudioSystem::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                               std::uint32_t& ioSize, void* outData)
{
    {
        std::lock_guard lock(state_->mutex);
        if (auto fault = state_->readFault(object, address.mSelector, false)) return *fault;
        if (object == kAudioObjectSystemObject && address.mSelector == kAudioHardwarePropertyDevices &&
            state_->shrinkBy > 0) {
            // Answer only the devices that would still be listed once the last ones had gone.
            const std::size_t remaining =
                state_->hardware->devices.size() - std::min(state_->shrinkBy, state_->hardware->devices.size());
            // Capping only shortens the answer: a buffer already smaller than the remaining IDs
            // keeps its size.
            ioSize = std::min(ioSize, std::uint32_t(remaining * sizeof(AudioObjectID)));
            state_->shrinkBy = 0;
        }
    }
    return AudioHardwareBackend::getPropertyData(object, address, ioSize, outData);
}

std::shared_ptr<const HardwareSnapshot> SimulatedAudioSystem::snapshot() const
{
    std::lock_guard lock(state_->mutex);
    // Hands out the shared pointer itself; edit never alters that snapshot, only replaces the
    // pointer.
    return state_->hardware;
}

OSStatus SimulatedAudioSystem::writeDefaultDevice(bool input, AudioObjectID device, std::uint32_t write)
{
    {
        std::lock_guard lock(state_->mutex);
        // Counted before any check, so refused and failed writes count too.
        ++state_->defaultWrites;
        // Checked before the injected faults, so a one-shot fault stays armed for the first write
        // that finds the system reachable.
        if (!state_->hardware->reachable) return kAudioHardwareNotRunningError;
        const NextWrite injected = std::exchange(state_->nextWrite, NextWrite::ordinary);
        if (injected == NextWrite::fail) return state_->nextWriteStatus;
        // A one-shot fail beats everyWriteStatus, which in turn beats the target check.
        if (state_->everyWriteStatus) return *state_->everyWriteStatus;
        const DeviceSnapshot* target = state_->hardware->device(device);
        // An unlisted ID or a device lacking the direction is refused, even when the next write
        // was to be ignored.
        if (!target || !hasDirection(*target, input)) return kAudioHardwareBadObjectError;
        if (injected == NextWrite::ignore) return noErr;
        if (state_->answerLater) {
            // Queued even when it names the current default; answering it then changes nothing,
            // and the caller learns the outcome through settleDefaultWrite.
            state_->unsettled[input].push_back({device, write});
            return writeAwaitsServer;
        }
        // Writing the current default succeeds without a notification.
        if ((input ? state_->hardware->defaultInput : state_->hardware->defaultOutput) == device) return noErr;
        state_->edit([&](HardwareSnapshot& hardware) { (input ? hardware.defaultInput : hardware.defaultOutput) = device; });
    }
    raise(defaultSelector(input));
    return noErr;
}

} // namespace audio
