/*
 * A second client of the audio server, driven by a threaded PulseAudio loop whose callbacks run on
 * the loop's own thread. The calls here take the loop lock (loop_) only briefly and release it
 * before sleeping or running a Qt event loop, so the loop thread can deliver answers in the
 * meantime. The constructor connects and subscribes to server events. Each server event asks for
 * the server info, and serverInfoArrived records the default sink; when it matches the sink being
 * waited for, it stamps the time and ends the waiting Qt loop. Loads, unloads and default writes
 * are sent and then polled for their answers until a deadline.
 */
#include "bench/pulse/DefaultSinkWatch.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <pulse/introspect.h>
#include <pulse/subscribe.h>

#include <mutex>
#include <stdexcept>
#include <thread>

namespace pulsebench {

using audio::PulseRequest;

DefaultSinkWatch::DefaultSinkWatch()
{
    std::unique_lock lock(loop_);
    context_ = pa_context_new(loop_.api(), "tavimor-bench-watch");
    pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
        // Gives up when the context has failed or terminated, or once 5 s have passed without
        // reaching READY.
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) || Clock::now() > deadline)
            throw std::runtime_error("the watch cannot reach the audio server");
        // The lock is released while sleeping so the loop thread can advance the connection state
        // this loop is polling.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lock.lock();
    }
    pa_context_set_subscribe_callback(
        context_, [](pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* self) {
            // Only the server's own events can change its default; a watch that follows the
            // device events too must not ask anything for those.
            if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
                static_cast<DefaultSinkWatch*>(self)->requestServerInfo();
        },
        this);
    // Subscribes to server events only; the answer is ignored, but the operation is kept in
    // requests_ until it is answered.
    requests_.push_back(PulseRequest<int>::send(
        [&](auto callback, void* data) {
            return pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SERVER, callback, data);
        },
        [](int) {}));
    // A first request, so currentDefault_ is known before any server event arrives.
    requestServerInfo();
}

DefaultSinkWatch::~DefaultSinkWatch()
{
    std::lock_guard lock(loop_);
    // Done under the lock and before disconnecting: pending requests are dropped and the subscribe
    // callback is removed, then the context is disconnected and released.
    requests_.clear();
    pendingLoad_.reset();
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
}

void DefaultSinkWatch::requestServerInfo()
{
    // Drops finished requests, so requests_ does not grow with every server event.
    std::erase_if(requests_, [](const audio::PulseOperation& o) { return !o.running(); });
    requests_.push_back(PulseRequest<const pa_server_info*>::send(
        [&](auto callback, void* data) { return pa_context_get_server_info(context_, callback, data); },
        [this](const pa_server_info* info) {
            // A failed request can give a null info or a null sink name; those answers are
            // ignored.
            if (info && info->default_sink_name) serverInfoArrived(info->default_sink_name);
        }));
}

void DefaultSinkWatch::serverInfoArrived(const std::string& defaultSink)
{
    currentDefault_ = defaultSink;
    // The default is always recorded. Only the first match after a target is set stamps the time,
    // and an empty target means nobody is waiting.
    if (target_.empty() || defaultSink != target_ || reachedAt_) return;
    reachedAt_ = Clock::now();
    // This runs on the loop thread while eventLoop belongs to the waiting thread, so the quit is
    // queued onto that thread.
    if (waiting_) QMetaObject::invokeMethod(waiting_, &QEventLoop::quit, Qt::QueuedConnection);
}

std::optional<Clock::time_point> DefaultSinkWatch::waitForDefaultSink(const std::string& sink,
                                                                       std::chrono::milliseconds timeout)
{
    QEventLoop eventLoop;
    {
        std::lock_guard lock(loop_);
        target_ = sink;
        reachedAt_.reset();
        // If the sink is already the default, the wait ends at once and the Qt loop never runs.
        if (currentDefault_ == sink) reachedAt_ = Clock::now();
        waiting_ = &eventLoop;
    }
    QTimer::singleShot(timeout, &eventLoop, &QEventLoop::quit);
    bool reached = false;
    {
        std::lock_guard lock(loop_);
        // If the match arrives after this check, the queued quit ends exec. If it never arrives,
        // the timer does, and the empty reachedAt_ is returned.
        reached = reachedAt_.has_value();
    }
    if (!reached) eventLoop.exec();
    std::lock_guard lock(loop_);
    waiting_ = nullptr;
    target_.clear();
    return reachedAt_;
}

// Polls every 200 µs, for up to 5 s, until the operation stops running. It then returns whatever
// the answer callback wrote into slot, which is its initial value if no answer came.
int DefaultSinkWatch::waitForIndex(audio::PulseOperation operation, int& slot)
{
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (true) {
        {
            std::lock_guard lock(loop_);
            if (!operation.running() || Clock::now() > deadline) {
                operation.reset();
                return slot;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

Clock::time_point DefaultSinkWatch::loadModule(const std::string& name, const std::string& arguments)
{
    std::lock_guard lock(loop_);
    // Reset first, so loadedModule gives -1 when no answer arrives within its 5 s. An answer of
    // PA_INVALID_INDEX also maps to -1.
    loadedIndex_ = -1;
    pendingLoad_ = PulseRequest<std::uint32_t>::send(
        [&](auto callback, void* data) {
            return pa_context_load_module(context_, name.c_str(), arguments.c_str(), callback, data);
        },
        [this](std::uint32_t loaded) { loadedIndex_ = loaded == PA_INVALID_INDEX ? -1 : int(loaded); });
    return Clock::now();
}

int DefaultSinkWatch::loadedModule()
{
    audio::PulseOperation operation;
    {
        std::lock_guard lock(loop_);
        // The pending load is moved out under the lock; waitForIndex then takes the lock only for
        // each check.
        operation = std::move(pendingLoad_);
    }
    return waitForIndex(std::move(operation), loadedIndex_);
}

void DefaultSinkWatch::unloadModule(int index)
{
    acknowledged([&](pa_context_success_cb_t callback, void* data) {
        return pa_context_unload_module(context_, std::uint32_t(index), callback, data);
    });
}

void DefaultSinkWatch::followDeviceEvents()
{
    std::lock_guard lock(loop_);
    // Widens what the server sends, but the subscribe callback still asks for server info only on
    // server-facility events.
    const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_CARD | PA_SUBSCRIPTION_MASK_SINK |
                                             PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER |
                                             PA_SUBSCRIPTION_MASK_MODULE);
    requests_.push_back(PulseRequest<int>::send(
        [&](auto callback, void* data) { return pa_context_subscribe(context_, mask, callback, data); }, [](int) {}));
}

Clock::time_point DefaultSinkWatch::sendLoads(const std::string& name, const std::vector<std::string>& arguments)
{
    std::lock_guard lock(loop_);
    batchRequests_.clear();
    // Every slot starts at -1. lastAnswered is stamped when the answer count reaches the batch
    // size: with 100 arguments, on the 100th answer.
    batch_ = {std::vector<int>(arguments.size(), -1), {}};
    batchAnswers_ = 0;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        batchRequests_.push_back(PulseRequest<std::uint32_t>::send(
            [&](auto callback, void* data) {
                return pa_context_load_module(context_, name.c_str(), arguments[i].c_str(), callback, data);
            },
            [this, i](std::uint32_t loaded) {
                batch_.modules[i] = loaded == PA_INVALID_INDEX ? -1 : int(loaded);
                if (++batchAnswers_ == batch_.modules.size()) batch_.lastAnswered = Clock::now();
            }));
    }
    return Clock::now();
}

DefaultSinkWatch::LoadedBatch DefaultSinkWatch::loadedBatch()
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (true) {
        {
            std::lock_guard lock(loop_);
            // With no arguments, 0 == 0 ends the wait at once. On the 10 s timeout, unanswered
            // entries stay -1 and lastAnswered keeps its previous value.
            if (batchAnswers_ == batch_.modules.size() || Clock::now() > deadline) {
                batchRequests_.clear();
                return batch_;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void DefaultSinkWatch::unloadModules(const std::vector<int>& indices)
{
    std::size_t answered = 0;
    std::vector<audio::PulseOperation> requests;
    {
        std::lock_guard lock(loop_);
        for (int index : indices)
            requests.push_back(PulseRequest<int>::send(
                [&](auto callback, void* data) {
                    return pa_context_unload_module(context_, std::uint32_t(index), callback, data);
                },
                [&answered](int) { ++answered; }));
    }
    // answered is counted by the callbacks on the loop thread and read here under the lock; the
    // wait ends when every index is answered or after 10 s.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (true) {
        {
            std::lock_guard lock(loop_);
            if (answered == indices.size() || Clock::now() > deadline) {
                requests.clear();
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void DefaultSinkWatch::setDefaultSink(const std::string& sink)
{
    acknowledged([&](pa_context_success_cb_t callback, void* data) {
        return pa_context_set_default_sink(context_, sink.c_str(), callback, data);
    });
}

void DefaultSinkWatch::acknowledged(const std::function<pa_operation*(pa_context_success_cb_t, void*)>& issue)
{
    // Receives the acknowledgement's success flag; the value waitForIndex returns is not used.
    int done = 0;
    audio::PulseOperation operation;
    {
        std::lock_guard lock(loop_);
        operation = PulseRequest<int>::send(issue, [&done](int ok) { done = ok; });
    }
    waitForIndex(std::move(operation), done);
}

} // namespace pulsebench
