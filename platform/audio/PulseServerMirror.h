#pragma once
// Mirrors the audio server's cards, sinks, sources and defaults into a PulseServerState:
// lists everything when attached to a READY context, then follows the server's change
// events. Objects are kept by server index; a remove event may come before the info of the
// same object, so info that arrives for an object removed since it was asked for is dropped.
// A lone event is acted on at once; events that stream are folded (see EventFolding): the
// objects they name are asked for once each, an object removed meanwhile is not asked for at
// all, and the changes that arrive together are announced once. An object already asked for
// is not asked again until it has answered: the server sends its answer after every event it
// sent before, so the answer shows what those events told. A new module is asked for only
// moduleDelay after it came: a module that a client loads and unloads again (a churn of
// test sinks, say) costs the server nothing, and what a module's name tells (a placeholder
// sink, a competing module) is never needed sooner. A sink's monitor source is known from the
// sink's own info, so sources named while sinks are to be asked for, or have been and not yet
// answered, are asked for once the sinks have answered, and monitors not at all. While sinks and sources come and go within moments, a
// new one is asked for only once it has stayed a moment (see ArrivalSettling).
// Placeholder sinks are marked by what the server says of them, never by their (translated)
// description: the sink of PulseAudio's module-always-sink, and WirePlumber's fallback node.
// Runs on the libpulse loop thread; call it with the loop lock held.

#include "platform/audio/ArrivalSettling.h"
#include "platform/audio/EventFolding.h"
#include "platform/audio/PulseOperation.h"
#include "platform/audio/PulseServerState.h"
#include "platform/audio/PulseTimer.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>

#include <cstdint>
#include <functional>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace audio {

class PulseServerMirror {
public:
    struct Handlers {
        std::function<void()> listed;  // the full listing after attach() is in state()
        std::function<void()> changed; // state() may have changed since (after listed only)
        std::function<void(const std::string& name)> moduleLoaded;
    };

    static constexpr std::chrono::milliseconds moduleDelay{300};

    PulseServerMirror(pa_mainloop_api* api, Handlers handlers);
    PulseServerMirror(const PulseServerMirror&) = delete;
    PulseServerMirror& operator=(const PulseServerMirror&) = delete;

    void attach(pa_context* context);
    // Cancels every request and forgets the state (the server is gone); call it before the
    // loop goes.
    void detach();

    bool listed() const { return context_ && pendingListings_ == 0; }
    // How many cards, sinks and sources the server has added or removed since the attach.
    std::uint64_t deviceChanges() const { return deviceChanges_; }
    const PulseServerState& state() const { return state_; }

    // Reads the server's defaults again; done runs after they are in state() (and changed
    // has run), with true, or with false when the request failed.
    PulseOperation refreshServerInfo(std::function<void(bool ok)> done);

private:
    enum class Kind { card, sink, source };

    static void onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);
    void handleEvent(pa_subscription_event_type_t type, std::uint32_t index);

    void listEverything();
    void scheduleFlush(EventFolding::Trigger trigger = EventFolding::Trigger::other);
    // Asks for the objects that events named since the last flush, and announces the
    // changes that came in since.
    void flush();
    void requestCard(std::uint32_t index);
    void requestSink(std::uint32_t index);
    void requestSource(std::uint32_t index);
    void requestServerInfo();
    void requestModule(std::uint32_t index);
    void moduleInfo(const pa_module_info& info);
    void moduleGone(std::uint32_t index);
    // Keeps a request until it is answered; false when it could not be sent.
    bool track(PulseOperation operation);
    void trackListing(PulseOperation operation);

    // Builds the info callback of one request, stamped with the events seen so far; asked:
    // the object asked for alone, none for a part of the listing.
    template <typename Info>
    std::function<void(const Info*, int)> infoHandler(std::optional<std::uint32_t> asked);

    void apply(const pa_card_info& info);
    void apply(const pa_sink_info& info);
    void apply(const pa_source_info& info);
    void apply(const pa_server_info& info);
    void forget(Kind kind, std::uint32_t index);
    bool removedSince(Kind kind, std::uint32_t index, std::uint64_t askedAt) const;
    void listingDone();
    void announceChange();

    Handlers handlers_;
    pa_mainloop_api* api_;
    pa_context* context_ = nullptr;
    std::unique_ptr<PulseTimer> flushTimer_;  // while attached
    std::unique_ptr<PulseTimer> moduleTimer_; // while attached
    EventFolding folding_;
    bool changed_ = false; // a change not announced yet
    std::set<std::pair<Kind, std::uint32_t>> toAsk_;
    std::set<std::pair<Kind, std::uint32_t>> asking_; // asked for, not answered yet
    std::set<std::uint32_t> modulesToAsk_;
    ArrivalSettling arrivals_; // of sinks and sources
    std::map<std::uint32_t, std::uint32_t> monitorOfSink_; // sink index -> its monitor source's
    bool serverInfoToAsk_ = false;
    PulseServerState state_;
    int pendingListings_ = 0;
    std::vector<PulseOperation> inFlight_;
    std::uint64_t eventCount_ = 0;
    std::uint64_t deviceChanges_ = 0;
    std::map<std::pair<Kind, std::uint32_t>, std::uint64_t> removedAt_;
    // The sink each loaded module-always-sink keeps while there is no other, by module index.
    std::map<std::uint32_t, std::string> alwaysSinkNames_;
};

} // namespace audio
