/*
 * Runs one worker thread that connects to the audio server and makes a null sink appear and
 * disappear until the owner is destroyed. The thread waits for the context to become ready, then
 * loops: it loads module-null-sink under the given name, sleeps life_, unloads it, counts the
 * round and sleeps life_ again. The destructor sets stopping_ and joins, and the flag is checked
 * only between rounds. A failed connection leaves rounds_ at -1, while a failed load or unload
 * just ends the thread with the count of finished rounds.
 */
#include "tests/pulse/SinkChurn.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <memory>

namespace pulsetest {

namespace {

struct MainloopDeleter {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextDeleter {
    void operator()(pa_context* context) const
    {
        // Disconnects before dropping the last reference, so the server sees the client leave
        // before the context is released.
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};

// Runs the loop until the request is answered; false when the connection failed meanwhile.
bool await(pa_mainloop* loop, pa_context* context, pa_operation* operation)
{
    // A null operation means the request could not be sent, so there is nothing to wait for.
    if (!operation) return false;
    // Each iteration blocks until an event arrives. The loop also stops when the context fails, so
    // a lost server cannot hang the thread.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        pa_mainloop_iterate(loop, 1, nullptr);
    // An operation cancelled by a dead connection ends in a state other than DONE, which counts as
    // failure.
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

} // namespace

// thread_ is the last member to be initialized, so sinkName_, life_ and both atomics are set
// before run() starts on the new thread.
SinkChurn::SinkChurn(std::string sinkName, std::chrono::milliseconds life)
    : sinkName_(std::move(sinkName)), life_(life), thread_([this] { run(); })
{
}

// Destruction can take up to about two life_ sleeps plus the server round trips, because stopping_
// is read only at the top of each round.
SinkChurn::~SinkChurn()
{
    stopping_ = true;
    thread_.join();
}

void SinkChurn::run()
{
    std::unique_ptr<pa_mainloop, MainloopDeleter> loop(pa_mainloop_new());
    // The context is declared after the loop, so it is disconnected and unreferenced before its
    // main loop is freed.
    std::unique_ptr<pa_context, ContextDeleter> context(pa_context_new(pa_mainloop_get_api(loop.get()), "tavimor-test-churn"));
    // A null server name uses the default server, which libpulse reads from PULSE_SERVER.
    // NOAUTOSPAWN keeps a missing server from being started.
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        rounds_ = -1;
        return;
    }
    // Each pass drives the loop until the context is READY, or bails out with -1 once it reaches a
    // failed or terminated state.
    while (pa_context_get_state(context.get()) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get()))) {
            rounds_ = -1;
            return;
        }
        pa_mainloop_iterate(loop.get(), 1, nullptr);
    }
    const std::string arguments = "sink_name=" + sinkName_;
    while (!stopping_) {
        std::uint32_t module = PA_INVALID_INDEX;
        // The callback stores the new module's index in module. A refused load leaves it at
        // PA_INVALID_INDEX, which the next check treats as failure.
        auto loaded = [](pa_context*, std::uint32_t index, void* slot) { *static_cast<std::uint32_t*>(slot) = index; };
        if (!await(loop.get(), context.get(),
                   pa_context_load_module(context.get(), "module-null-sink", arguments.c_str(), loaded, &module)) ||
            module == PA_INVALID_INDEX)
            return;
        std::this_thread::sleep_for(life_);
        if (!await(loop.get(), context.get(), pa_context_unload_module(context.get(), module, nullptr, nullptr)))
            return;
        // Only a round whose unload also succeeded is counted.
        ++rounds_;
        std::this_thread::sleep_for(life_);
    }
}

} // namespace pulsetest
