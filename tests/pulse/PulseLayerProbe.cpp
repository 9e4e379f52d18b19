/*
 * Reads the hardware layer's system object and its devices through the layer's property calls,
 * turning each listed ID into a LayerDevice that holds its UID, name, channel counts per scope and
 * liveness. Tests poll these reads through waitUntil rather than waiting on notifications.
 * setLayerDefault writes a default and then polls a separate outcome property until the server has
 * answered. NotificationCounter and its listener blocks share one counts map through a shared_ptr.
 * Both fixtures send the layer's log lines to the application log before any server or backend
 * exists, and remove the layer's backend in TearDown.
 */
#include "tests/pulse/PulseLayerProbe.h"

#include "platform/audio/AudioLog.h"
#include "platform/audio/PulseAudioServerBackend.h"
#include "store/Log.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>

#include <cstring>

namespace pulsetest {

namespace {

// A failed read returns an empty string. On success the returned reference is copied to UTF-8 and
// then released, so each successful read pairs one copy with one release.
std::string readString(AudioObjectID id, AudioObjectPropertySelector selector)
{
    const AudioObjectPropertyAddress address{selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    AudioStringRef value = nullptr;
    std::uint32_t size = sizeof(value);
    if (AudioObjectGetPropertyData(id, &address, 0, nullptr, &size, &value) != noErr) return {};
    std::string text = AudioStringCopyUTF8(value);
    AudioStringRelease(value);
    return text;
}

// Reads in two steps: it asks for the size, allocates that many bytes, then reads the
// AudioBufferList into them. It returns one channel count per buffer, so a list of a 2-channel and
// a 6-channel buffer gives {2, 6}. If either call fails the result is empty, which here looks the
// same as a list with no buffers.
std::vector<std::uint32_t> readStreams(AudioObjectID id, AudioObjectPropertyScope scope)
{
    const AudioObjectPropertyAddress address{kAudioDevicePropertyStreamConfiguration, scope,
                                             kAudioObjectPropertyElementMain};
    std::uint32_t size = 0;
    if (AudioObjectGetPropertyDataSize(id, &address, 0, nullptr, &size) != noErr) return {};
    std::vector<std::byte> buffer(size);
    if (AudioObjectGetPropertyData(id, &address, 0, nullptr, &size, buffer.data()) != noErr) return {};
    const auto* list = reinterpret_cast<const AudioBufferList*>(buffer.data());
    std::vector<std::uint32_t> channels;
    for (std::uint32_t i = 0; i < list->mNumberBuffers; ++i) channels.push_back(list->mBuffers[i].mNumberChannels);
    return channels;
}

// A failed read counts as not alive, so a device that left between the listing and this read reads
// as dead rather than as an error.
bool readAlive(AudioObjectID id)
{
    const AudioObjectPropertyAddress address{kAudioDevicePropertyDeviceIsAlive, kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};
    std::uint32_t alive = 0;
    std::uint32_t size = sizeof(alive);
    return AudioObjectGetPropertyData(id, &address, 0, nullptr, &size, &alive) == noErr && alive != 0;
}

// Every system-object property used here is read at global scope on the main element.
AudioObjectPropertyAddress systemAddress(AudioObjectPropertySelector selector)
{
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

AudioObjectPropertySelector defaultSelector(bool input)
{
    return input ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice;
}

// The layer's lines go to the application log, as they do in the application.
void logLayerLinesToApplicationLog()
{
    audio::setLogSink([](const QString& line) { log(line); });
}

} // namespace

// A zero size or a failed size query returns an empty list before anything is allocated. Each
// listed ID then costs five more reads: UID, name, input streams, output streams and liveness.
std::vector<LayerDevice> layerDevices()
{
    const auto address = systemAddress(kAudioHardwarePropertyDevices);
    std::uint32_t size = 0;
    if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &address, 0, nullptr, &size) != noErr) return {};
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    if (ids.empty()) return {};
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, &size, ids.data()) != noErr)
        return {};
    // Trims the list to the size the read call reported, in case it differs from the size reported
    // by the first query.
    ids.resize(size / sizeof(AudioObjectID));
    std::vector<LayerDevice> devices;
    for (AudioObjectID id : ids)
        devices.push_back({id, readString(id, kAudioDevicePropertyDeviceUID), readString(id, kAudioObjectPropertyName),
                           readStreams(id, kAudioObjectPropertyScopeInput),
                           readStreams(id, kAudioObjectPropertyScopeOutput), readAlive(id)});
    return devices;
}

// Does a linear search over a fresh listing. When nothing matches it returns a default LayerDevice
// whose ID is kAudioObjectUnknown, and waitForLayerDevice reads that as "not listed".
LayerDevice layerDevice(const std::string& uid)
{
    for (const LayerDevice& device : layerDevices())
        if (device.uid == uid) return device;
    return {};
}

// Returns kAudioObjectUnknown both when the read fails and when the layer reports no default, so
// callers cannot tell these two cases apart.
AudioObjectID layerDefault(bool input)
{
    const auto address = systemAddress(defaultSelector(input));
    AudioObjectID id = kAudioObjectUnknown;
    std::uint32_t size = sizeof(id);
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, &size, &id) != noErr)
        return kAudioObjectUnknown;
    return id;
}

OSStatus setLayerDefault(bool input, AudioObjectID device)
{
    const auto address = systemAddress(defaultSelector(input));
    const OSStatus sent = AudioObjectSetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, sizeof(device), &device);
    // A failure to send the write is returned as it is, without any wait for an outcome.
    if (sent != noErr) return sent;
    // The call returns once the request is sent; the server's answer settles the outcome later.
    const AudioObjectPropertyAddress outcomeAddress{kAudioHardwarePropertyDefaultWriteOutcome,
                                                    input ? kAudioObjectPropertyScopeInput
                                                          : kAudioObjectPropertyScopeOutput,
                                                    kAudioObjectPropertyElementMain};
    // The outcome is read in the input or output scope that matches the default written, and
    // polled with waitUntil's default timeout.
    AudioDefaultWriteOutcome outcome;
    const bool settled = testsupport::waitUntil([&] {
        std::uint32_t size = sizeof(outcome);
        return AudioObjectGetPropertyData(kAudioObjectSystemObject, &outcomeAddress, 0, nullptr, &size, &outcome) ==
                   noErr &&
               outcome.settled;
    });
    // When no settled outcome arrives in time, it reports kAudioHardwareUnspecifiedError instead
    // of whatever partial outcome was last read.
    return settled ? outcome.status : kAudioHardwareUnspecifiedError;
}

// Each listener block captures its own copy of counts_, so the map stays valid as long as any
// block holds it. The blocks run on mainDispatchQueue, so counts rise only while the main event
// loop runs.
NotificationCounter::NotificationCounter() : counts_(std::make_shared<std::map<AudioObjectPropertySelector, int>>())
{
    for (AudioObjectPropertySelector selector : {kAudioHardwarePropertyDevices, kAudioHardwarePropertyDefaultInputDevice,
                                                 kAudioHardwarePropertyDefaultOutputDevice}) {
        const auto address = systemAddress(selector);
        AudioObjectAddPropertyListenerBlock(
            kAudioObjectSystemObject, &address, mainDispatchQueue(),
            [counts = counts_](std::uint32_t n, const AudioObjectPropertyAddress* addresses) {
                // A single callback can carry several addresses, and each one is counted under its
                // own selector.
                for (std::uint32_t i = 0; i < n; ++i) ++(*counts)[addresses[i].mSelector];
            });
    }
}

// A selector that was never notified reads as 0, and no entry is inserted for it.
int NotificationCounter::count(AudioObjectPropertySelector selector) const
{
    const auto it = counts_->find(selector);
    return it == counts_->end() ? 0 : it->second;
}

int NotificationCounter::total() const
{
    int sum = 0;
    for (const auto& [selector, n] : *counts_) sum += n;
    return sum;
}

// Clears every count, so the next notification of any selector counts from 1 again.
void NotificationCounter::reset()
{
    counts_->clear();
}

void PulseServerTest::SetUp()
{
    testsupport::ensureCoreApplication();
    logLayerLinesToApplicationLog();
    // The server is started before useForThisProcess, so this process's libpulse clients connect
    // to a server that is already running.
    ASSERT_TRUE(server.start()) << "pulseaudio did not start; see " << server.folder().toStdString();
    server.useForThisProcess();
}

void PulseServerTest::TearDown()
{
    audio::setAudioHardwareBackend(nullptr);
}

void PulseServerTest::startBackend()
{
    // Not called from SetUp. A test installs the backend itself once the server holds the sinks
    // and sources it needs.
    audio::setAudioHardwareBackend(audio::createPulseAudioBackend());
}

void AudioServerTest::SetUp()
{
    testsupport::ensureCoreApplication();
    logLayerLinesToApplicationLog();
    // Creates the server but does not start it, so each fixture can start it with its own modules.
    server = testsupport::makePrivateAudioServer(GetParam());
}

void AudioServerTest::TearDown()
{
    audio::setAudioHardwareBackend(nullptr);
}

std::string serverName(const testing::TestParamInfo<testsupport::AudioServerKind>& info)
{
    return testsupport::audioServerName(info.param);
}

// The fixture's default timeout is 5000 ms, while the free function's default is 10000 ms.
bool PulseServerTest::waitForDevice(const std::string& uid, bool listed, int timeoutMs)
{
    return waitForLayerDevice(uid, listed, timeoutMs);
}

bool waitForLayerDevice(const std::string& uid, bool listed, int timeoutMs)
{
    // A device counts as listed when its ID is non-zero, so with listed false this waits until the
    // UID has disappeared.
    return testsupport::waitUntil([&] { return (layerDevice(uid).id != kAudioObjectUnknown) == listed; }, timeoutMs);
}

} // namespace pulsetest
