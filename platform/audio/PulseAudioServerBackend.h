#pragma once
// The libpulse backend itself. Object IDs are the backend's own (see PulseDeviceIds).
//
// Writing a default makes one sink (source) of the device the server's default: for a card
// with several, the current default when it is one of them, else the one with the most
// channels (see PulseServerState::defaultEndpointFor). The write call only sends the request
// and returns; its outcome is settled on the libpulse thread and announced as a change of
// the write-outcome property. The server may answer the request before it applies it
// (pipewire-pulse answers, then WirePlumber decides), so a write succeeds when the published
// snapshot names the device as the default, within writeTimeout; it fails when the server
// refuses, when the device's sink (source) leaves the server, or when the default is not the
// device by then (not a refusal, then: kAudioHardwareWriteNotAppliedError, as a stalled
// session manager may still apply it). A later write of the same direction replaces one still unsettled; each
// write is settled under the layer's number for it, so an answer never settles another. A
// server that let one write pass its bound unanswered (frozen, say) is not asked again:
// later writes fail at once until the server is heard from again (see PulseServerHealth).
// A write the server accepted but did not apply in time, while its devices stayed the same
// (no session manager to apply it), is not sent again either, until the server's devices or
// defaults change, a device replugged within its hold included. (When the devices did
// change meanwhile, another program may have taken the write back; the next write is
// sent.) Nothing waits for the server: reads answer the snapshot last published, which each
// publication replaces as a whole (taken under the loop lock, read without it).
//
// Until the server is reached and listed, and from when it goes away, the device list and the
// defaults cannot be read (not running): its going is announced as a device-list change, and
// nothing more until it is back and listed; then a device-list change and both default
// changes are announced.
//
// A device, or one direction of it, that the server stops listing stays listed for
// profileSwitchGrace (see DeviceHold): a profile switch that brings the endpoints back within
// it is no departure, while a real unplug is announced once the grace has run out.

#include "platform/audio/AudioHardwareBackend.h"
#include "platform/audio/DeviceHold.h"
#include "platform/audio/PulseConnection.h"
#include "platform/audio/PulseDeviceIds.h"
#include "platform/audio/PulseOperation.h"
#include "platform/audio/PulseServerHealth.h"
#include "platform/audio/PulseServerMirror.h"
#include "platform/audio/PulseThreadedLoop.h"
#include "platform/audio/PulseTimer.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace audio {

class PulseAudioServerBackend final : public AudioHardwareBackend {
public:
    static constexpr std::chrono::milliseconds writeTimeout{500};
    static constexpr std::chrono::milliseconds reconnectDelay{1000};
    static constexpr std::chrono::milliseconds profileSwitchGrace{500};

    PulseAudioServerBackend();
    ~PulseAudioServerBackend() override;

    // Waits until the first connection attempt has listed the server or failed.
    bool waitForFirstAttempt(std::chrono::milliseconds timeout);
    // Connections tried so far (tests measure the reconnects' pace by them).
    long long connectionAttempts() const;

protected:
    std::shared_ptr<const HardwareSnapshot> snapshot() const override;
    OSStatus writeDefaultDevice(bool input, AudioObjectID device, std::uint32_t write) override;

private:
    // The default write of one direction: settled by the server's refusal, by a published
    // snapshot in which the device is the default, by its sink (source) leaving the server,
    // or by its deadline.
    struct AwaitedDefault {
        AudioObjectID device = kAudioObjectUnknown;
        std::uint32_t write = 0; // the layer's number of the write
        std::string endpoint; // the sink's (source's) name the request names
        PulseOperation request; // kept after settling: it may be settled from its own callback
        bool pending = false;
        bool answered = false; // the server accepted the request
        std::uint64_t deviceChangesAtSend = 0; // the mirror's count when it was sent
    };
    void settle(bool input, OSStatus status);
    void settleAppliedDefaults();
    // Why a write would fail without asking the server; noErr when it is worth asking.
    OSStatus knownWriteFailure(bool input, AudioObjectID device) const;
    void writeTimedOut(bool input);
    // In a request's callback that reports failure: whether the server answered (refused)
    // rather than libpulse giving the request up unanswered.
    bool serverAnswered() const;

    void serverReady(pa_context* context);
    void serverListed();
    void serverChanged();
    void serverLost();
    void serverListingFailed(pa_context* context, const ReconnectBackoff& backoff, std::chrono::milliseconds nextAttempt);
    // Forgets the server's state; announce: tell the listeners the device list is gone.
    void dropServerState(bool announce);
    void firstAttemptSettled();
    void serverUnreachable(pa_context* context);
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
    std::shared_ptr<const HardwareSnapshot> published_; // what reads answer; never changed, only replaced
    HardwareSnapshot announced_; // what the listeners were told (see withPendingDefaultsKept)
    AwaitedDefault awaited_[2];                     // [input]
    std::unique_ptr<PulseTimer> writeDeadlines_[2]; // [input]
    std::unique_ptr<PulseServerHealth> health_;
    // A write accepted but not applied: not sent again while the server's devices stay as they
    // were (the mirror's count of them) and its defaults do not change.
    struct UnappliedWrite {
        bool input = false;
        AudioObjectID device = kAudioObjectUnknown;
        std::uint64_t deviceChanges = 0;
    };
    std::optional<UnappliedWrite> unapplied_;
    bool connectedBefore_ = false;
    bool unreachableLogged_ = false;
    bool competingModuleLogged_ = false;

    std::mutex firstAttemptMutex_;
    std::condition_variable firstAttemptDone_;
    bool firstAttemptSettled_ = false;
};

// The layer served by the desktop's audio server: connects (PULSE_SERVER and client.conf decide
// to which server) and waits a short, bounded time for the first listing; without a server it
// answers an empty system and keeps trying in the background.
std::shared_ptr<AudioHardwareBackend> createPulseAudioBackend();

} // namespace audio
