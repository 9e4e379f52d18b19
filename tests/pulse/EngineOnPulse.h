#pragma once
// Tavimor's engine over the libpulse backend, on a fresh database that knows the given
// devices, with no locks stored: the set-up shared by the end-to-end tests and benchmarks.

#include "engine/AudioDeviceManager.h"
#include "engine/AudioDeviceWatcher.h"
#include "store/Realm.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace pulsetest {

struct KnownDevice {
    QString uid;
    bool input = false; // else output
    std::int64_t priority = 0;
    bool connectedBefore = false; // stored as connected in an earlier run
};

class EngineOnPulse {
public:
    // Installs the libpulse backend (PULSE_SERVER must be set), then starts the manager and
    // its three listeners.
    // A stored output lock is restored by the manager at its start, as after a restart.
    explicit EngineOnPulse(const std::vector<KnownDevice>& known, std::optional<QString> storedOutputLock = {});
    ~EngineOnPulse();
    EngineOnPulse(const EngineOnPulse&) = delete;
    EngineOnPulse& operator=(const EngineOnPulse&) = delete;

    AudioDeviceManager& manager() { return *manager_; }

private:
    std::unique_ptr<Realm> realm_;
    std::unique_ptr<AudioDeviceManager> manager_;
    std::unique_ptr<AudioDeviceWatcher> watcher_;
};

} // namespace pulsetest
