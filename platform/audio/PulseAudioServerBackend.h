#pragma once
// The libpulse backend itself. Object IDs are the backend's own (see PulseDeviceIds).
//
// Writing a default makes one sink (source) of the device the server's default: for a card
// with several, the current default when it is one of them, else the one with the most
// channels (see PulseServerState::defaultEndpointFor). The write waits at most writeTimeout
// for the server's answer and for the defaults read back, and succeeds only when the
// device then is the default.
//
// When the server goes away the device list reads empty and nothing is announced; once it
// is back and listed, a device-list change and both default changes are announced.
//
// A device, or one direction of it, that the server stops listing stays listed for
// profileSwitchGrace (see DeviceHold): a profile switch that brings the endpoints back within
// it is no departure, while a real unplug is announced once the grace has run out.

#include "platform/audio/AudioHardwareBackend.h"
#include "platform/audio/DeviceHold.h"
#include "platform/audio/PulseConnection.h"
#include "platform/audio/PulseDeviceIds.h"
#include "platform/audio/PulseOperation.h"
#include "platform/audio/PulseReplyWaiter.h"
#include "platform/audio/PulseServerMirror.h"
#include "platform/audio/PulseThreadedLoop.h"
#include "platform/audio/PulseTimer.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace audio {

class PulseAudioServerBackend final : public AudioHardwareBackend {
public:
    static constexpr std::chrono::milliseconds writeTimeout{2000};
    static constexpr std::chrono::milliseconds reconnectDelay{1000};
    static constexpr std::chrono::milliseconds profileSwitchGrace{500};

    PulseAudioServerBackend();
    ~PulseAudioServerBackend() override;

    // Waits until the first connection attempt has listed the server or failed.
    bool waitForFirstAttempt(std::chrono::milliseconds timeout);

protected:
    HardwareSnapshot snapshot() const override;
    OSStatus writeDefaultDevice(bool input, AudioObjectID device) override;

private:
    using Deadline = std::chrono::steady_clock::time_point;
    // Sends a request (loop lock held; null owner when not connected) and waits for the
    // answer it delivers: 0 for success, else a libpulse error code.
    OSStatus exchange(const std::function<PulseOperation(PulseReplyWaiter&)>& send, Deadline deadline);

    void serverReady(pa_context* context);
    void serverListed();
    void serverChanged();
    void serverLost();
    void firstAttemptSettled();
    void moduleLoaded(const std::string& name);
    void publish(bool announceEverything);

    std::unique_ptr<PulseThreadedLoop> loop_;
    PulseServerMirror mirror_;
    std::unique_ptr<PulseConnection> connection_;
    // Guarded by the loop lock:
    pa_context* context_ = nullptr;
    PulseDeviceIds ids_;
    DeviceHold hold_;
    std::unique_ptr<PulseTimer> holdExpiry_; // re-publishes when a hold runs out
    HardwareSnapshot published_; // what reads answer
    HardwareSnapshot announced_; // what the listeners were told (see withPendingDefaultsKept)
    PulseReplyWaiter* awaitedReply_ = nullptr;
    bool connectedBefore_ = false;
    bool competingModuleLogged_ = false;

    std::mutex firstAttemptMutex_;
    std::condition_variable firstAttemptDone_;
    bool firstAttemptSettled_ = false;
};

} // namespace audio
