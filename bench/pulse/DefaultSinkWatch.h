#pragma once
// A second client of the audio server that loads and unloads modules and notes, on its own
// thread, the moment the server's default sink becomes a given sink. The time is taken where
// the change is seen, not when the main thread (busy with the engine) gets round to it.

#include "platform/audio/PulseOperation.h"
#include "platform/audio/PulseThreadedLoop.h"

#include <pulse/context.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QEventLoop;

namespace pulsebench {

using Clock = std::chrono::steady_clock;

class DefaultSinkWatch {
public:
    DefaultSinkWatch(); // connects to PULSE_SERVER; throws when that fails
    ~DefaultSinkWatch();

    // Sends the load request without waiting for its answer (the main thread has the engine
    // to run) and answers the moment it was sent.
    Clock::time_point loadModule(const std::string& name, const std::string& arguments);
    // The index of the module loaded last, once the server has answered; -1 on failure.
    int loadedModule();
    void unloadModule(int index);
    // Sends one load request per argument line at once, without waiting (the burst a desktop
    // sees when a dock with many devices comes); answers the moment they were sent.
    Clock::time_point sendLoads(const std::string& name, const std::vector<std::string>& arguments);
    struct LoadedBatch {
        std::vector<int> modules;       // in the order sent; -1 for a failed load
        Clock::time_point lastAnswered; // when the server had answered every one
    };
    // Waits for every answer of the last sendLoads.
    LoadedBatch loadedBatch();
    // Unloads them all at once and waits for every answer.
    void unloadModules(const std::vector<int>& indices);
    // Also follows what a device switcher must follow (cards, sinks, sources, server, modules),
    // asking nothing: the least any such client costs the server.
    void followDeviceEvents();
    // Makes the sink the server's configured default and waits for the answer. PulseAudio
    // remembers the configured default and restores it by itself when that sink comes back,
    // so each trial starts from a configured default that is not the sink under test.
    void setDefaultSink(const std::string& sink);

    // Runs the Qt event loop until the default sink is that sink (or the timeout passes);
    // the moment it was seen, or none.
    std::optional<Clock::time_point> waitForDefaultSink(const std::string& sink, std::chrono::milliseconds timeout);

private:
    void serverInfoArrived(const std::string& defaultSink);
    void requestServerInfo();
    int waitForIndex(audio::PulseOperation operation, int& slot);
    // Sends a request the server only acknowledges, and waits for that.
    void acknowledged(const std::function<pa_operation*(pa_context_success_cb_t, void*)>& issue);

    audio::PulseThreadedLoop loop_;
    pa_context* context_ = nullptr;
    std::vector<audio::PulseOperation> requests_;
    // Guarded by the loop lock:
    std::string currentDefault_;
    std::string target_;
    std::optional<Clock::time_point> reachedAt_;
    QEventLoop* waiting_ = nullptr;
    audio::PulseOperation pendingLoad_;
    int loadedIndex_ = -1;
    std::vector<audio::PulseOperation> batchRequests_;
    LoadedBatch batch_;
    std::size_t batchAnswers_ = 0;
};

} // namespace pulsebench
