// The four hardware-layer calls served by the simulated audio system: the property table,
// the statuses, the notifications and every injected fault.

#include "platform/audio/AudioHardware.h"
#include "platform/audio/SimulatedAudioSystem.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using audio::SimulatedAudioSystem;

namespace {

// Every fault-injection case below passes this status and expects exactly it back, so it must
// differ from noErr or a failing read could not be told from an unharmed one.
constexpr OSStatus kInjected = -50; // negative, as many real statuses are

// Scope defaults to global, which suits system and string properties; stream layouts need an
// explicit input or output scope, as the global one is rejected with
// kAudioHardwareUnknownPropertyError.
AudioObjectPropertyAddress address(AudioObjectPropertySelector selector,
                                   AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal)
{
    return {selector, scope, kAudioObjectPropertyElementMain};
}

// Passes no qualifier (size 0, null pointer), since any qualifier makes the hardware layer answer
// kAudioHardwareIllegalOperationError.
OSStatus sizeOf(AudioObjectID object, AudioObjectPropertyAddress where, std::uint32_t& size)
{
    return AudioObjectGetPropertyDataSize(object, &where, 0, nullptr, &size);
}

// For cases that only care which status a size query returns; the size itself is thrown away.
OSStatus sizeStatus(AudioObjectID object, AudioObjectPropertyAddress where)
{
    std::uint32_t size = 0;
    return sizeOf(object, where, size);
}

// A data read into a buffer of the given capacity; the status and the bytes written.
struct DataRead {
    // Status of the data call, left at noErr only until the call overwrites it.
    OSStatus status = noErr;
    // Goes in as the buffer capacity and comes back as the byte count the call reports writing.
    std::uint32_t size = 0;
    std::vector<std::byte> bytes;
};

// Issues one data read with a zeroed buffer of the requested capacity, so status checks can probe
// short buffers such as 2 or 4 bytes.
DataRead readData(AudioObjectID object, AudioObjectPropertyAddress where, std::uint32_t capacity)
{
    DataRead read;
    // At least one byte is allocated so data() points into real storage even when a case asks for
    // capacity 0.
    read.bytes.assign(std::max<std::uint32_t>(capacity, 1), std::byte{0});
    // The call reads this as the capacity it may fill and overwrites it with the size it wrote.
    read.size = capacity;
    read.status = AudioObjectGetPropertyData(object, &where, 0, nullptr, &read.size, read.bytes.data());
    return read;
}

// Wraps readData for the status tables, so that a successful UID or name read does not leave a
// returned string unreleased while the case loops read the same slot again and again.
OSStatus dataStatus(AudioObjectID object, AudioObjectPropertyAddress where, std::uint32_t capacity)
{
    const DataRead read = readData(object, where, capacity);
    // A string slot that came back is the caller's to release.
    if (read.status == noErr && (where.mSelector == kAudioDevicePropertyDeviceUID ||
                                 where.mSelector == kAudioObjectPropertyName)) {
        AudioStringRef string = nullptr;
        // The slot holds a string reference rather than characters; it is copied out with memcpy
        // because a byte vector gives no alignment for a pointer type.
        std::memcpy(&string, read.bytes.data(), sizeof(string));
        AudioStringRelease(string);
    }
    return read.status;
}

// Yields nullopt both on a failing status and on a null reference, so callers test only for
// presence.
std::optional<std::string> readString(AudioObjectID object, AudioObjectPropertySelector selector)
{
    AudioStringRef string = nullptr;
    std::uint32_t size = sizeof(string);
    const auto where = address(selector);
    const OSStatus status = AudioObjectGetPropertyData(object, &where, 0, nullptr, &size, &string);
    if (status != noErr || !string) return std::nullopt;
    // The text is taken into a std::string before the release, so the result does not depend on
    // the string staying alive.
    std::string text = AudioStringCopyUTF8(string);
    AudioStringRelease(string);
    return text;
}

// Reads size then data, as a real caller must; either failure returns an empty vector, which is
// indistinguishable from a system with no devices.
std::vector<AudioObjectID> readDeviceList()
{
    std::uint32_t size = 0;
    if (sizeOf(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices), size) != noErr) return {};
    // A size of 12 bytes gives three slots; each starts as kAudioObjectUnknown, and the vector
    // keeps that length even if the data read then reports fewer bytes.
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID), kAudioObjectUnknown);
    const auto where = address(kAudioHardwarePropertyDevices);
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &where, 0, nullptr, &size, ids.data()) != noErr)
        return {};
    return ids;
}

// Channel counts of each buffer of a stream layout, read size then data.
std::optional<std::vector<std::uint32_t>> readStreams(AudioObjectID device, AudioObjectPropertyScope scope)
{
    // Reads a stream layout the two-step way and reduces it to the channel count of each buffer,
    // keeping buffers with zero channels.
    const auto where = address(kAudioDevicePropertyStreamConfiguration, scope);
    std::uint32_t size = 0;
    if (sizeOf(device, where, size) != noErr) return std::nullopt;
    // Storage is counted in whole AudioBufferList units, size / sizeof plus one, so it covers at
    // least size bytes whatever the remainder and stays aligned for the list type.
    std::vector<AudioBufferList> storage(size / sizeof(AudioBufferList) + 1);
    if (AudioObjectGetPropertyData(device, &where, 0, nullptr, &size, storage.data()) != noErr) return std::nullopt;
    // Only the first list is read; buffers past the first lie in the storage that follows it,
    // which is why the whole block was allocated.
    const AudioBufferList& list = storage.front();
    std::vector<std::uint32_t> channels;
    // A layout with no buffers leaves channels empty, which is how a direction a device lacks
    // shows up.
    for (std::uint32_t i = 0; i < list.mNumberBuffers; ++i) channels.push_back(list.mBuffers[i].mNumberChannels);
    return channels;
}

// Returns the default device id for one direction; on any failure it returns 99999 rather than
// kAudioObjectUnknown, so a failed read cannot pass for the "no default" answer the tests expect
// after a default is cleared.
AudioObjectID readDefault(bool input)
{
    AudioObjectID id = 99999;
    std::uint32_t size = sizeof(id);
    const auto where =
        address(input ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice);
    return AudioObjectGetPropertyData(kAudioObjectSystemObject, &where, 0, nullptr, &size, &id) == noErr ? id : 99999;
}

// Always writes exactly sizeof(AudioObjectID) bytes; the short-write case in the status table
// calls AudioObjectSetPropertyData directly with 2 bytes instead.
OSStatus writeDefault(bool input, AudioObjectID device)
{
    const auto where =
        address(input ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice);
    return AudioObjectSetPropertyData(kAudioObjectSystemObject, &where, 0, nullptr, sizeof(device), &device);
}

class SimulatedAudioSystemTest : public ::testing::Test {
public:
    // The core application must exist before the system is built, since notifications are
    // delivered through the main queue and read back by processing events.
    void SetUp() override
    {
        testsupport::ensureCoreApplication();
        install(std::make_shared<SimulatedAudioSystem>());
    }
    // Uninstalls the backend so each test starts with none and the next fixture installs its own
    // system.
    void TearDown() override { audio::setAudioHardwareBackend(nullptr); }

    // Serves the calls from a system holding speakers, a microphone and a headset whose
    // output has an empty buffer ahead of a stereo one.
    void install(std::shared_ptr<SimulatedAudioSystem> fresh)
    {
        // Replaces any earlier system; the three device ids are reassigned from the new one, which
        // starts numbering again.
        system = std::move(fresh);
        // The fields are UID, name, input buffer channels, output buffer channels and liveness, so
        // speakers have one stereo output and no input.
        speakers = system->addDevice({"speakers-uid", "Speakers", {}, {2}, true});
        microphone = system->addDevice({"microphone-uid", "Microphone", {1}, {}, true});
        headset = system->addDevice({"headset-uid", "Headset", {1}, {0, 2}, true});
        // Defaults are set from outside before the backend is installed, which is why the drained
        // set-up notifications must not reach a later recorder.
        system->setDefaultFromOutside(false, speakers);
        system->setDefaultFromOutside(true, microphone);
        audio::setAudioHardwareBackend(system);
        QCoreApplication::processEvents(); // drop the set-up notifications
    }

    // Shared so a test can keep scripting the system while the hardware layer serves calls from
    // it.
    std::shared_ptr<SimulatedAudioSystem> system;
    AudioObjectID speakers = 0;
    AudioObjectID microphone = 0;
    AudioObjectID headset = 0;
};

// ---- reads of the property table

TEST_F(SimulatedAudioSystemTest, DeviceListIsReadSizeThenDataInOrder)
{
    std::uint32_t size = 0;
    ASSERT_EQ(sizeOf(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices), size), noErr);
    // Three devices were added, so the size is 3 × 4 = 12 bytes, and the ids come back in the
    // order the devices were added.
    EXPECT_EQ(size, 3 * sizeof(AudioObjectID));
    EXPECT_EQ(readDeviceList(), (std::vector<AudioObjectID>{speakers, microphone, headset}));
}

TEST_F(SimulatedAudioSystemTest, ObjectIdsStartAt100AndAreNeverReused)
{
    // The first device added to a fresh system gets id 100.
    EXPECT_EQ(speakers, 100u);
    system->removeDevice(headset);
    // The removed headset's UID is reused here, but its id is not: the new device gets a larger
    // one and deviceId follows the live entry.
    const AudioObjectID again = system->addDevice({"headset-uid", "Headset", {1}, {2}, true});
    EXPECT_GT(again, headset);
    EXPECT_EQ(system->deviceId("headset-uid"), again);
    // An unknown UID yields kAudioObjectUnknown rather than an exception.
    EXPECT_EQ(system->deviceId("nobody"), kAudioObjectUnknown);
}

TEST_F(SimulatedAudioSystemTest, DefaultsReadAsFourByteIds)
{
    EXPECT_EQ(readDefault(true), microphone);
    EXPECT_EQ(readDefault(false), speakers);
    std::uint32_t size = 0;
    // A default is a single object id, so its size is 4 bytes in either direction.
    EXPECT_EQ(sizeOf(kAudioObjectSystemObject, address(kAudioHardwarePropertyDefaultOutputDevice), size), noErr);
    EXPECT_EQ(size, 4u);
}

TEST_F(SimulatedAudioSystemTest, StringSlotsHoldCallerOwnedStrings)
{
    std::uint32_t size = 0;
    for (auto selector : {kAudioDevicePropertyDeviceUID, kAudioObjectPropertyName}) {
        // Both string properties report the size of one string reference, not the length of the
        // text, because the data is a reference the caller must release.
        ASSERT_EQ(sizeOf(headset, address(selector), size), noErr);
        EXPECT_EQ(size, sizeof(AudioStringRef));
    }
    EXPECT_EQ(readString(headset, kAudioDevicePropertyDeviceUID), "headset-uid");
    EXPECT_EQ(readString(headset, kAudioObjectPropertyName), "Headset");
}

TEST_F(SimulatedAudioSystemTest, StreamLayoutsListEveryBufferIncludingEmptyOnes)
{
    struct Case {
        // A pointer to the fixture member, read through this->* inside the loop, lets the table
        // name a device before SetUp has assigned its id.
        AudioObjectID SimulatedAudioSystemTest::*device;
        AudioObjectPropertyScope scope;
        std::vector<std::uint32_t> channels;
    };
    const Case cases[] = {
        {&SimulatedAudioSystemTest::headset, kAudioObjectPropertyScopeOutput, {0, 2}},
        {&SimulatedAudioSystemTest::headset, kAudioObjectPropertyScopeInput, {1}},
        {&SimulatedAudioSystemTest::speakers, kAudioObjectPropertyScopeInput, {}},
    };
    for (const auto& c : cases) {
        const AudioObjectID device = this->*c.device;
        SCOPED_TRACE(device);
        std::uint32_t size = 0;
        ASSERT_EQ(sizeOf(device, address(kAudioDevicePropertyStreamConfiguration, c.scope), size), noErr);
        // The size counts every buffer, so the headset output's two buffers, one of them empty,
        // differ in size from the speakers' zero input buffers.
        EXPECT_EQ(size, audioBufferListSize(std::uint32_t(c.channels.size())));
        EXPECT_EQ(readStreams(device, c.scope), c.channels);
    }
    // Replaces both layouts, input first then output; a single zero-channel buffer is then
    // reported as one buffer rather than none.
    system->setStreams(speakers, {0}, {2, 2});
    EXPECT_EQ(readStreams(speakers, kAudioObjectPropertyScopeInput), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(readStreams(speakers, kAudioObjectPropertyScopeOutput), (std::vector<std::uint32_t>{2, 2}));
}

TEST_F(SimulatedAudioSystemTest, LivenessFollowsTheAliveFlag)
{
    auto alive = [&] {
        const auto where = address(kAudioDevicePropertyDeviceIsAlive);
        std::uint32_t size = 0;
        EXPECT_EQ(sizeOf(headset, where, size), noErr);
        EXPECT_EQ(size, 4u);
        // Prefilled with 7, so a data read that reports noErr without writing would be caught by
        // the checks for 1 and 0.
        std::uint32_t value = 7;
        EXPECT_EQ(AudioObjectGetPropertyData(headset, &where, 0, nullptr, &size, &value), noErr);
        return value;
    };
    EXPECT_EQ(alive(), 1u);
    system->setAlive(headset, false);
    EXPECT_EQ(alive(), 0u);
}

// ---- statuses

TEST_F(SimulatedAudioSystemTest, CallsAnswerTheStatusOfTheirFault)
{
    // No device in the fixture ever holds this id, so it stands for an object the system does not
    // know.
    const AudioObjectID unknown = 4242;
    struct Case {
        const char* what;
        std::function<OSStatus()> call;
        OSStatus expected;
    };
    // Sends the speakers' id as data, with the byte count chosen by the case, so the size check
    // can be tested apart from the value.
    auto writeStatus = [&](AudioObjectID object, AudioObjectPropertySelector selector, std::uint32_t size) {
        const auto where = address(selector);
        return AudioObjectSetPropertyData(object, &where, 0, nullptr, size, &speakers);
    };
    // The block does nothing; only the status of registering it is checked.
    auto listenStatus = [](AudioObjectID object, AudioObjectPropertySelector selector) {
        const auto where = address(selector);
        return AudioObjectAddPropertyListenerBlock(object, &where, mainDispatchQueue(),
                                                   [](std::uint32_t, const AudioObjectPropertyAddress*) {});
    };
    // Each case pins one kind of fault to one status: an object the system lacks gives bad-object,
    // while a property asked of the wrong kind of object or in the wrong scope gives
    // unknown-property.
    const Case cases[] = {
        {"size of unknown object", [&] { return sizeStatus(unknown, address(kAudioDevicePropertyDeviceUID)); },
         kAudioHardwareBadObjectError},
        {"data of object 0",
         [&] { return dataStatus(kAudioObjectUnknown, address(kAudioDevicePropertyDeviceIsAlive), 4); },
         kAudioHardwareBadObjectError},
        {"write on unknown object", [&] { return writeStatus(unknown, kAudioHardwarePropertyDefaultOutputDevice, 4); },
         kAudioHardwareBadObjectError},
        {"write on a device", [&] { return writeStatus(headset, kAudioHardwarePropertyDefaultOutputDevice, 4); },
         kAudioHardwareUnknownPropertyError},
        {"listener on unknown object", [&] { return listenStatus(unknown, kAudioHardwarePropertyDevices); },
         kAudioHardwareBadObjectError},
        {"listener on a device", [&] { return listenStatus(headset, kAudioDevicePropertyDeviceIsAlive); },
         kAudioHardwareUnknownPropertyError},
        {"device property of the system object",
         [&] { return sizeStatus(kAudioObjectSystemObject, address(kAudioDevicePropertyDeviceUID)); },
         kAudioHardwareUnknownPropertyError},
        {"system property of a device", [&] { return sizeStatus(headset, address(kAudioHardwarePropertyDevices)); },
         kAudioHardwareUnknownPropertyError},
        {"stream layout in the global scope",
         [&] { return sizeStatus(headset, address(kAudioDevicePropertyStreamConfiguration)); },
         kAudioHardwareUnknownPropertyError},
        {"string into a 4-byte buffer", [&] { return dataStatus(headset, address(kAudioObjectPropertyName), 4); },
         kAudioHardwareBadPropertySizeError},
        {"default into a 2-byte buffer",
         [&] { return dataStatus(kAudioObjectSystemObject, address(kAudioHardwarePropertyDefaultInputDevice), 2); },
         kAudioHardwareBadPropertySizeError},
        {"stream layout into a short buffer",
         [&] {
             // audioBufferListSize(1) holds only one buffer, while the headset's output layout has
             // two, so the read is too short.
             return dataStatus(headset, address(kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeOutput),
                               audioBufferListSize(1));
         },
         kAudioHardwareBadPropertySizeError},
        {"default write of 2 bytes",
         [&] { return writeStatus(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice, 2); },
         kAudioHardwareBadPropertySizeError},
        {"read with a qualifier",
         [&] {
             // Any qualifier makes the size query illegal, even for a property such as the device
             // list that has no use for one.
             const auto where = address(kAudioHardwarePropertyDevices);
             std::uint32_t size = 0;
             const std::uint32_t qualifier = 1;
             return AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &where, sizeof(qualifier), &qualifier,
                                                   &size);
         },
         kAudioHardwareIllegalOperationError},
        {"no backend installed",
         [&] {
             // The backend is removed only for this call and restored before returning, so the
             // later cases and TearDown still find it installed.
             audio::setAudioHardwareBackend(nullptr);
             const OSStatus status = sizeStatus(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices));
             audio::setAudioHardwareBackend(system);
             return status;
         },
         kAudioHardwareNotRunningError},
    };
    // The case name is attached to each failure, since the table runs in one loop.
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
}

// ---- default writes and notifications

class NotificationRecorder {
public:
    // Registers one block per system-level selector on the main dispatch queue, so each delivery
    // is recorded by the main thread after events are processed.
    NotificationRecorder()
    {
        for (auto selector : {kAudioHardwarePropertyDevices, kAudioHardwarePropertyDefaultInputDevice,
                              kAudioHardwarePropertyDefaultOutputDevice}) {
            const auto where = address(selector);
            // Registration itself must succeed; a failure here would make every later "nothing
            // delivered" check pass for the wrong reason.
            EXPECT_EQ(AudioObjectAddPropertyListenerBlock(
                          kAudioObjectSystemObject, &where, mainDispatchQueue(),
                          [this](std::uint32_t count, const AudioObjectPropertyAddress* addresses) {
                              // Checks that the block runs on the main thread whichever thread
                              // made the change.
                              EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                              // A delivery may name several addresses; each is appended in the
                              // order given, so a batch shows up as consecutive selectors.
                              for (std::uint32_t i = 0; i < count; ++i) received.push_back(addresses[i].mSelector);
                          }),
                      noErr);
        }
    }
    // What arrived once the queued deliveries ran.
    std::vector<AudioObjectPropertySelector> delivered()
    {
        // Runs the queued deliveries first; without this, received would still hold only what had
        // already run.
        QCoreApplication::processEvents();
        // Empties received while returning it, so the next call reports only deliveries that
        // arrived since.
        return std::exchange(received, {});
    }

    // Public so a test can inspect it without running the queue, for instance to show nothing
    // arrived during the write itself.
    std::vector<AudioObjectPropertySelector> received;
};

using Selectors = std::vector<AudioObjectPropertySelector>;
// Short names for the three selectors the recorder listens on, used in the expected lists.
const AudioObjectPropertySelector kList = kAudioHardwarePropertyDevices;
const AudioObjectPropertySelector kIn = kAudioHardwarePropertyDefaultInputDevice;
const AudioObjectPropertySelector kOut = kAudioHardwarePropertyDefaultOutputDevice;

TEST_F(SimulatedAudioSystemTest, DefaultWritesTakeEffectOnlyForAListedDeviceOfThatDirection)
{
    struct Case {
        const char* what;
        bool input;
        std::function<AudioObjectID(SimulatedAudioSystemTest&)> target;
        OSStatus status;
        bool changes;
    };
    // A write to the current default returns noErr yet changes nothing and raises no notification;
    // a device without the requested direction counts as a bad object.
    const Case cases[] = {
        {"input to the headset", true, [](auto& t) { return t.headset; }, noErr, true},
        {"output to the headset", false, [](auto& t) { return t.headset; }, noErr, true},
        {"output to the current default", false, [](auto& t) { return t.speakers; }, noErr, false},
        {"input to a device without input", true, [](auto& t) { return t.speakers; }, kAudioHardwareBadObjectError,
         false},
        {"output to an unknown device", false, [](auto&) { return AudioObjectID(4242); },
         kAudioHardwareBadObjectError, false},
        {"output to no device", false, [](auto&) { return kAudioObjectUnknown; }, kAudioHardwareBadObjectError,
         false},
    };
    NotificationRecorder recorder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Read before the write so a failing or no-op case can check the default stayed where it
        // was.
        const AudioObjectID before = system->defaultDevice(c.input);
        const AudioObjectID target = c.target(*this);
        EXPECT_EQ(writeDefault(c.input, target), c.status);
        // Writes never deliver synchronously: the notification sits on the main queue until
        // delivered() processes events.
        EXPECT_TRUE(recorder.received.empty()) << "delivered before the main queue ran";
        EXPECT_EQ(readDefault(c.input), c.changes ? target : before);
        // A changing write raises exactly the selector of its own direction, and a failing or
        // no-op write raises nothing.
        EXPECT_EQ(recorder.delivered(), c.changes ? Selectors{c.input ? kIn : kOut} : Selectors{});
        // The default is put back and the resulting notification drained, so each case starts from
        // the same defaults with an empty recorder.
        system->setDefaultFromOutside(c.input, before);
        recorder.delivered();
    }
    // Six cases made one write each, and all six are counted, failing and no-op ones included,
    // while the six restores from outside are not.
    EXPECT_EQ(system->defaultWriteCount(), 6);
}

TEST_F(SimulatedAudioSystemTest, ChangesRaiseTheNotificationsOfARealSystem)
{
    enum class Default { same, none, headset };
    struct Case {
        const char* what;
        std::function<void(SimulatedAudioSystemTest&)> change;
        Selectors raised;
        Default input;
        Default output;
    };
    // Removing a default device raises the list change before the default change and clears that
    // default; losing the last channel of the default input clears it too, and liveness raises
    // nothing.
    const Case cases[] = {
        {"add", [](auto& t) { t.system->addDevice({"dock", "Dock", {}, {2}, true}); }, {kList}, Default::same,
         Default::same},
        {"remove a device that is no default", [](auto& t) { t.system->removeDevice(t.headset); }, {kList},
         Default::same, Default::same},
        {"remove the default output", [](auto& t) { t.system->removeDevice(t.speakers); }, {kList, kOut},
         Default::same, Default::none},
        {"default input from outside", [](auto& t) { t.system->setDefaultFromOutside(true, t.headset); }, {kIn},
         Default::headset, Default::same},
        {"default output to the same device", [](auto& t) { t.system->setDefaultFromOutside(false, t.speakers); },
         {}, Default::same, Default::same},
        {"default output cleared", [](auto& t) { t.system->setDefaultFromOutside(false, 0); }, {kOut},
         Default::same, Default::none},
        {"streams of a device that is no default", [](auto& t) { t.system->setStreams(t.headset, {}, {2}); },
         {kList}, Default::same, Default::same},
        {"default input loses its input", [](auto& t) { t.system->setStreams(t.microphone, {0}, {}); },
         {kList, kIn}, Default::none, Default::same},
        {"liveness", [](auto& t) { t.system->setAlive(t.speakers, false); }, {}, Default::same, Default::same},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh system so earlier changes do not carry over; this also reassigns
        // speakers, microphone and headset.
        install(std::make_shared<SimulatedAudioSystem>());
        // Created after install, so its listeners belong to the newly installed backend.
        NotificationRecorder recorder;
        // Maps the table's expectation to an id: same keeps the reading taken before the change,
        // none expects kAudioObjectUnknown, and headset uses the id from this case's install.
        auto expected = [&](Default d, AudioObjectID before) {
            return d == Default::same ? before : d == Default::none ? kAudioObjectUnknown : headset;
        };
        // Both defaults are read before the change so cases that leave a direction alone can
        // compare against them.
        const AudioObjectID inputBefore = readDefault(true);
        const AudioObjectID outputBefore = readDefault(false);
        c.change(*this);
        EXPECT_EQ(readDefault(true), expected(c.input, inputBefore));
        EXPECT_EQ(readDefault(false), expected(c.output, outputBefore));
        EXPECT_EQ(recorder.delivered(), c.raised);
    }
}

TEST_F(SimulatedAudioSystemTest, ChangesFromAnotherThreadAreDeliveredOnTheMainThread)
{
    NotificationRecorder recorder; // its block checks the thread it runs on
    // The change is made on another thread and joined, so it has finished before the wait starts.
    std::thread([&] { system->addDevice({"dock", "Dock", {}, {2}, true}); }).join();
    // received is filled only once the main thread runs the queued block, so the test waits
    // instead of checking right after join.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !recorder.received.empty(); }));
    EXPECT_EQ(recorder.received, Selectors{kList});
}

TEST_F(SimulatedAudioSystemTest, ScriptingMistakesThrow)
{
    // Scripting calls on an id the system lacks throw std::out_of_range rather than returning a
    // status.
    EXPECT_THROW(system->removeDevice(4242), std::out_of_range);
    EXPECT_THROW(system->setStreams(4242, {}, {}), std::out_of_range);
    EXPECT_THROW(system->setAlive(4242, false), std::out_of_range);
    // The speakers have no input, so making them the default input is rejected as an invalid
    // argument.
    EXPECT_THROW(system->setDefaultFromOutside(true, speakers), std::invalid_argument);
    // The rejected call left the default input on the microphone.
    EXPECT_EQ(system->defaultDevice(true), microphone);
}

// ---- fault injection

TEST_F(SimulatedAudioSystemTest, InjectedReadFaultsHoldUntilReset)
{
    const auto list = address(kAudioHardwarePropertyDevices);
    const auto uid = address(kAudioDevicePropertyDeviceUID);
    const auto name = address(kAudioObjectPropertyName);
    const auto output = address(kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeOutput);
    const auto defaultInput = address(kAudioHardwarePropertyDefaultInputDevice);
    const auto defaultOutput = address(kAudioHardwarePropertyDefaultOutputDevice);
    // A string read needs exactly one reference's worth of space, so this capacity succeeds
    // whenever no fault is set.
    const std::uint32_t slot = sizeof(AudioStringRef);
    struct Case {
        const char* what;
        // Given a status the fault is set; given nullopt it is cleared.
        std::function<void(std::optional<OSStatus>)> inject;
        std::vector<std::function<OSStatus()>> failing;  // reads that meet the fault
        std::vector<std::function<OSStatus()>> unharmed; // reads that do not
    };
    // Each fault is narrow: the device-list size fault spares its 12-byte data read (3 ids × 4
    // bytes), a per-device fault spares other devices and other properties, and the defaults fault
    // spares the device list.
    const Case cases[] = {
        {"device-list size",
         [&](auto s) { system->failDeviceListSizeRead(s); },
         {[&] { return sizeStatus(kAudioObjectSystemObject, list); }},
         {[&] { return dataStatus(kAudioObjectSystemObject, list, 12); }}},
        {"device-list data",
         [&](auto s) { system->failDeviceListDataRead(s); },
         {[&] { return dataStatus(kAudioObjectSystemObject, list, 12); }},
         {[&] { return sizeStatus(kAudioObjectSystemObject, list); }}},
        {"UID of one device",
         [&](auto s) { system->failUidRead(headset, s); },
         {[&] { return sizeStatus(headset, uid); }, [&] { return dataStatus(headset, uid, slot); }},
         {[&] { return dataStatus(speakers, uid, slot); }, [&] { return dataStatus(headset, name, slot); }}},
        {"name of one device",
         [&](auto s) { system->failNameRead(headset, s); },
         {[&] { return dataStatus(headset, name, slot); }},
         {[&] { return dataStatus(speakers, name, slot); }, [&] { return dataStatus(headset, uid, slot); }}},
        {"streams of one device",
         [&](auto s) { system->failStreamRead(headset, s); },
         {[&] { return sizeStatus(headset, output); }, [&] { return dataStatus(headset, output, 64); }},
         {[&] { return dataStatus(speakers, output, 64); }}},
        {"defaults",
         [&](auto s) { system->failDefaultRead(s); },
         {[&] { return dataStatus(kAudioObjectSystemObject, defaultInput, 4); },
          [&] { return dataStatus(kAudioObjectSystemObject, defaultOutput, 4); }},
         {[&] { return sizeStatus(kAudioObjectSystemObject, list); }}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.inject(kInjected);
        // Two rounds show the fault stays in place after it is met, unlike the one-shot write
        // faults.
        for (int round = 0; round < 2; ++round)
            for (const auto& read : c.failing) EXPECT_EQ(read(), kInjected);
        for (const auto& read : c.unharmed) EXPECT_EQ(read(), noErr);
        c.inject(std::nullopt);
        // After the reset every read that failed must succeed again.
        for (const auto& read : c.failing) EXPECT_EQ(read(), noErr);
    }
}

TEST_F(SimulatedAudioSystemTest, InjectedWriteFaultsLeaveTheDefaultAlone)
{
    struct Case {
        const char* what;
        std::function<void(SimulatedAudioSystem&)> inject;
        std::vector<OSStatus> statuses; // of consecutive writes to the headset, then to the speakers
        std::function<void(SimulatedAudioSystem&)> reset;
    };
    // One-shot write faults replace each other, so a fail set after an ignore is the one the next
    // write meets; only the persistent fault needs an explicit reset.
    const Case cases[] = {
        {"next write fails", [](auto& s) { s.failNextDefaultWrite(kInjected); }, {kInjected, noErr}, {}},
        {"next write ignored", [](auto& s) { s.ignoreNextDefaultWrite(); }, {noErr, noErr}, {}},
        {"the later one-shot wins",
         [](auto& s) {
             s.ignoreNextDefaultWrite();
             s.failNextDefaultWrite(kInjected);
         },
         {kInjected, noErr},
         {}},
        {"every write fails", [](auto& s) { s.failDefaultWrites(kInjected); }, {kInjected, kInjected},
         [](auto& s) { s.failDefaultWrites(std::nullopt); }},
    };
    // Created once for all cases, since each case drains it before ending.
    NotificationRecorder recorder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.inject(*system);
        // The first write never takes effect; the second, to the current default, never changes it.
        EXPECT_EQ(writeDefault(false, headset), c.statuses[0]);
        // Whether the write failed or was silently ignored, the default output stays on the
        // speakers.
        EXPECT_EQ(readDefault(false), speakers);
        EXPECT_EQ(writeDefault(false, speakers), c.statuses[1]);
        EXPECT_EQ(readDefault(false), speakers);
        // Neither a failed, an ignored nor a no-op write raises any notification.
        EXPECT_EQ(recorder.delivered(), Selectors{});
        if (c.reset) c.reset(*system);
        // A one-shot fault is used up by the first write and a persistent one has just been reset,
        // so this write must take effect.
        EXPECT_EQ(writeDefault(false, headset), noErr) << "the fault outlived its reset";
        EXPECT_EQ(readDefault(false), headset);
        EXPECT_EQ(recorder.delivered(), Selectors{kOut});
        // Restored and drained so the next case starts from the speakers with an empty recorder.
        system->setDefaultFromOutside(false, speakers);
        recorder.delivered();
    }
}

// The outcome is read from the system object with the scope selecting the direction: input scope
// for the default input, output scope for the default output.
AudioDefaultWriteOutcome readWriteOutcome(bool input)
{
    const AudioObjectPropertyAddress where{kAudioHardwarePropertyDefaultWriteOutcome,
                                           input ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput,
                                           kAudioObjectPropertyElementMain};
    // Prefilled so a read that wrote nothing would not pass for a settled outcome; the size passed
    // is the full struct.
    AudioDefaultWriteOutcome outcome{kAudioObjectUnknown, noErr, 0};
    std::uint32_t size = sizeof(outcome);
    // The status check sits inside the helper, so its failure is reported wherever the helper is
    // called.
    EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, &where, 0, nullptr, &size, &outcome), noErr);
    return outcome;
}

// Compares device, status and settled flag only; the write number is checked separately where it
// matters.
bool sameOutcome(const AudioDefaultWriteOutcome& a, const AudioDefaultWriteOutcome& b)
{
    return a.device == b.device && a.status == b.status && a.settled == b.settled;
}

TEST_F(SimulatedAudioSystemTest, AWriteAnsweredLaterIsSettledAndAnnouncedThen)
{
    // Counts announcements of the write-outcome property itself, apart from the default-change
    // notifications the recorder collects.
    const auto outcomes = address(kAudioHardwarePropertyDefaultWriteOutcome);
    int announced = 0;
    ASSERT_EQ(AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, &outcomes, mainDispatchQueue(),
                                                  [&](std::uint32_t, const AudioObjectPropertyAddress*) { ++announced; }),
              noErr);
    NotificationRecorder recorder;
    // Answered at once: settled by the call, nothing announced.
    system->failNextDefaultWrite(kInjected);
    EXPECT_EQ(writeDefault(false, headset), kInjected);
    // A write answered at once is already settled when the call returns, carrying the injected
    // status and the target device.
    EXPECT_TRUE(sameOutcome(readWriteOutcome(false), {headset, kInjected, 1}));

    struct Case {
        const char* what;
        OSStatus answer;
        AudioObjectID defaultAfter;
        Selectors changes;
    };
    // A refused answer keeps the speakers and raises no default change; an applied one moves the
    // default to the headset and raises the output selector.
    const Case cases[] = {{"refused", kInjected, speakers, {}}, {"applied", noErr, headset, {kOut}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // From here writes return at once and stay pending until settled.
        system->answerDefaultWritesLater(true);
        announced = 0;
        // The call returns noErr while the write is pending; the outcome shows it unsettled and
        // the default has not moved.
        EXPECT_EQ(writeDefault(false, headset), noErr);
        EXPECT_TRUE(sameOutcome(readWriteOutcome(false), {headset, noErr, 0}));
        EXPECT_EQ(readDefault(false), speakers);
        system->settleDefaultWrites(c.answer);
        EXPECT_EQ(recorder.delivered(), c.changes);
        // Settling announces the outcome exactly once, since announced was reset just before the
        // write.
        EXPECT_EQ(announced, 1);
        EXPECT_TRUE(sameOutcome(readWriteOutcome(false), {headset, c.answer, 1}));
        // The input direction was never written, so its outcome is the empty one: unknown device,
        // noErr, settled.
        EXPECT_TRUE(sameOutcome(readWriteOutcome(true), {kAudioObjectUnknown, noErr, 1})) << "the other direction's";
        EXPECT_EQ(readDefault(false), c.defaultAfter);
    }
    // Switched back so later writes are answered at once again.
    system->answerDefaultWritesLater(false);
}

TEST_F(SimulatedAudioSystemTest, EachWriteIsNamedByItsOwnNumberAndOnlyItsOwnAnswerSettlesIt)
{
    system->answerDefaultWritesLater(true);
    EXPECT_EQ(writeDefault(false, headset), noErr);
    // Each pending write carries its own number, so two writes to the same device can be told
    // apart.
    const std::uint32_t first = readWriteOutcome(false).write;
    EXPECT_EQ(writeDefault(false, headset), noErr); // the same device again, while the first waits
    const AudioDefaultWriteOutcome second = readWriteOutcome(false);
    EXPECT_NE(second.write, first);
    // A direction that has had no write reports write number 0.
    EXPECT_EQ(readWriteOutcome(true).write, 0u) << "the other direction has had no write";

    // The first write's refusal comes in while the second waits: the second is still open.
    system->settleEarliestDefaultWrite(false, kInjected);
    // Settling only the earliest write leaves the later one open: the outcome still shows it
    // pending with noErr.
    EXPECT_TRUE(sameOutcome(readWriteOutcome(false), {headset, noErr, 0}));
    EXPECT_EQ(readWriteOutcome(false).write, second.write);

    // Settles every write still pending, the second included, so the default now moves to the
    // headset.
    system->settleDefaultWrites(noErr);
    EXPECT_TRUE(sameOutcome(readWriteOutcome(false), {headset, noErr, 1}));
    EXPECT_EQ(readDefault(false), headset);
    system->answerDefaultWritesLater(false);
}

TEST_F(SimulatedAudioSystemTest, ListShrinksBetweenTheSizeAndTheNextDataRead)
{
    const auto where = address(kAudioHardwarePropertyDevices);
    std::uint32_t size = 0;
    // With three devices the size read gives 12 bytes.
    ASSERT_EQ(sizeOf(kAudioObjectSystemObject, where, size), noErr);
    system->shrinkListBeforeNextDataRead(2);
    // The buffer is sized from the earlier size read, three slots prefilled with
    // kAudioObjectUnknown.
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID), kAudioObjectUnknown);
    ASSERT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, &where, 0, nullptr, &size, ids.data()), noErr);
    // The shrunken data read reports only 4 bytes and fills only the first slot, leaving the other
    // two at kAudioObjectUnknown.
    EXPECT_EQ(size, sizeof(AudioObjectID));
    EXPECT_EQ(ids, (std::vector<AudioObjectID>{speakers, kAudioObjectUnknown, kAudioObjectUnknown}));
    EXPECT_EQ(readDeviceList(), (std::vector<AudioObjectID>{speakers, microphone, headset}))
        << "only the next data read shrinks";
}

// ---- the backend chosen from the environment

TEST(BackendFactoryTest, SimulatedBackendStartsWithDemoDevicesAndDefaults)
{
    // Needed before any backend is made, because notifications go through the main queue.
    testsupport::ensureCoreApplication();
    ::setenv("TAVIMOR_AUDIO_BACKEND", "simulated", 1);
    // The cast yields null unless the environment selected the simulated system, which the ASSERT
    // below catches.
    auto backend = std::dynamic_pointer_cast<SimulatedAudioSystem>(audio::createBackendFromEnvironment());
    ::unsetenv("TAVIMOR_AUDIO_BACKEND");
    ASSERT_TRUE(backend);
    audio::setAudioHardwareBackend(backend);
    std::vector<std::string> names;
    // value_or keeps a position for each device, so a missing name shows as "?" in place rather
    // than shortening the list.
    for (AudioObjectID id : readDeviceList()) names.push_back(readString(id, kAudioObjectPropertyName).value_or("?"));
    EXPECT_EQ(names, (std::vector<std::string>{"Built-in Speakers", "Built-in Microphone", "USB Headset"}));
    EXPECT_EQ(readString(readDefault(false), kAudioObjectPropertyName), "Built-in Speakers");
    EXPECT_EQ(readString(readDefault(true), kAudioObjectPropertyName), "Built-in Microphone");
    // The demo headset is found by its UID string; its layout is one mono input buffer and one
    // stereo output buffer.
    const AudioObjectID headset = backend->deviceId("alsa_card.usb-Generic_USB_Headset-00");
    EXPECT_EQ(readStreams(headset, kAudioObjectPropertyScopeInput), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(readStreams(headset, kAudioObjectPropertyScopeOutput), (std::vector<std::uint32_t>{2}));
    // This test has no fixture, so it uninstalls the backend itself rather than relying on
    // TearDown.
    audio::setAudioHardwareBackend(nullptr);
}

} // namespace
