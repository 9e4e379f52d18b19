#pragma once
// RAII owner of a libpulse request: holds the pa_operation and the handler its callback
// calls. Dropping a request still running cancels it, so the callback never runs on a
// handler that is gone. Create, use and drop owners with the loop lock held.

#include <pulse/context.h>
#include <pulse/operation.h>

#include <functional>
#include <memory>
#include <utility>

namespace audio {

class PulseOperation {
public:
    PulseOperation() = default;
    PulseOperation(pa_operation* operation, std::shared_ptr<void> handler)
        : operation_(operation), handler_(std::move(handler))
    {
    }
    PulseOperation(PulseOperation&& other) noexcept
        : operation_(std::exchange(other.operation_, nullptr)), handler_(std::move(other.handler_))
    {
    }
    PulseOperation& operator=(PulseOperation&& other) noexcept
    {
        if (this != &other) {
            reset();
            operation_ = std::exchange(other.operation_, nullptr);
            handler_ = std::move(other.handler_);
        }
        return *this;
    }
    PulseOperation(const PulseOperation&) = delete;
    PulseOperation& operator=(const PulseOperation&) = delete;
    ~PulseOperation() { reset(); }

    // False when the request could not even be sent (no connection).
    bool valid() const { return operation_ != nullptr; }
    bool running() const { return operation_ && pa_operation_get_state(operation_) == PA_OPERATION_RUNNING; }

    void reset()
    {
        if (operation_) {
            if (pa_operation_get_state(operation_) == PA_OPERATION_RUNNING) pa_operation_cancel(operation_);
            pa_operation_unref(operation_);
            operation_ = nullptr;
        }
        handler_.reset();
    }

private:
    pa_operation* operation_ = nullptr;
    std::shared_ptr<void> handler_;
};

// Sends a request whose C callback receives (context, Args..., userdata), routing it to a
// C++ handler that lives as long as the returned owner:
//   PulseRequest<const pa_sink_info*, int>::send(
//       [&](auto callback, void* data) { return pa_context_get_sink_info_list(context, callback, data); },
//       [](const pa_sink_info* info, int eol) { ... });
template <typename... Args>
struct PulseRequest {
    using Handler = std::function<void(Args...)>;

    template <typename Issue>
    static PulseOperation send(Issue&& issue, Handler handler)
    {
        auto owned = std::make_shared<Handler>(std::move(handler));
        pa_operation* operation = std::forward<Issue>(issue)(&trampoline, owned.get());
        return PulseOperation(operation, std::move(owned));
    }

private:
    static void trampoline(pa_context*, Args... args, void* userdata)
    {
        (*static_cast<Handler*>(userdata))(args...);
    }
};

} // namespace audio
