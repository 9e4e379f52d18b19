#pragma once
// Reads the hardware layer through its four calls, as the engine does, and records its
// notifications; with a fixture that runs the layer over a private pulseaudio.

#include "platform/audio/AudioHardware.h"
#include "tests/support/PrivateAudioServer.h"
#include "tests/support/PrivatePulseServer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pulsetest {

struct LayerDevice {
    AudioObjectID id = kAudioObjectUnknown;
    std::string uid;
    std::string name;
    std::vector<std::uint32_t> inputStreams;
    std::vector<std::uint32_t> outputStreams;
    bool alive = false;
};

std::vector<LayerDevice> layerDevices();
// The listed device of that UID, with ID 0 when there is none.
LayerDevice layerDevice(const std::string& uid);
AudioObjectID layerDefault(bool input);
// Writes a default and waits for the write's outcome: its status once settled.
OSStatus setLayerDefault(bool input, AudioObjectID device);

// Runs the event loop until the layer lists a device of that UID (or none, when gone).
bool waitForLayerDevice(const std::string& uid, bool listed = true, int timeoutMs = 10000);

// Counts the three system-object notifications as they reach the main thread.
class NotificationCounter {
public:
    NotificationCounter(); // registers the listeners with the current backend
    int count(AudioObjectPropertySelector selector) const;
    int total() const;
    void reset();

private:
    std::shared_ptr<std::map<AudioObjectPropertySelector, int>> counts_;
};

// A private pulseaudio per test, with this process's libpulse clients pointed at it.
class PulseServerTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Installs the libpulse backend as the layer's backend.
    void startBackend();
    // Runs the event loop until the layer lists a device of that UID (or none, when gone).
    bool waitForDevice(const std::string& uid, bool listed = true, int timeoutMs = 5000);

    testsupport::PrivatePulseServer server;
};

// A private server of the kind the test is instantiated with (not started yet), and the
// layer's backend removed after the test. Instantiate with onBothServers and serverName.
class AudioServerTest : public testing::TestWithParam<testsupport::AudioServerKind> {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<testsupport::PrivateAudioServer> server;
};

inline const auto onBothServers =
    testing::Values(testsupport::AudioServerKind::pulseAudio, testsupport::AudioServerKind::pipeWire);
// Names each case after its server ("PulseAudio", "PipeWire"), so CTest names stay the same.
std::string serverName(const testing::TestParamInfo<testsupport::AudioServerKind>& info);

} // namespace pulsetest
