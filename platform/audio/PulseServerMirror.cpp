/*
 * Keeps state_ in step with the server through one pipeline. attach() installs the timers and the
 * subscription and sends the five-part listing, whose end pendingListings_ counts down.
 * handleEvent() forgets removed objects at once and queues the others in toAsk_. flush(), run by
 * flushTimer_ as EventFolding times it, turns the queue into by-index requests. Their handlers
 * apply() the info unless removedAt_ shows a removal after eventCount_ stamped the request.
 * Changes set changed_, and only a flush after the listing passes them on to handlers_.changed;
 * detach() clears all of it.
 */
#include "platform/audio/PulseServerMirror.h"

#include <pulse/proplist.h>

#include <algorithm>
#include <regex>
#include <type_traits>

namespace audio {

namespace {

// A null C string from libpulse becomes an empty string, so every copied name and description is
// safe to compare.
std::string text(const char* value)
{
    return value ? std::string(value) : std::string();
}

// A port without jack detection says "unknown": only a definite "no" counts as unplugged.
template <typename PortInfo>
bool unplugged(const PortInfo* activePort)
{
    // A null active port (an endpoint with no ports) counts as plugged.
    return activePort && activePort->available == PA_PORT_AVAILABLE_NO;
}

// A null proplist reads as though the key were absent.
const char* property(const pa_proplist* properties, const char* key)
{
    return properties ? pa_proplist_gets(properties, key) : nullptr;
}

bool propertyIs(const pa_proplist* properties, const char* key, std::string_view value)
{
    const char* found = property(properties, key);
    // A missing key never matches, whatever value is asked for.
    return found && value == found;
}

// WirePlumber's fallback sink, made while no other sink exists: a virtual null-sink node of
// its own (not one a client loaded as a module), named auto_null.
bool isSessionManagerFallback(const pa_proplist* properties)
{
    // All three properties must match exactly, and pulse.module.id must be absent.
    return propertyIs(properties, "node.name", "auto_null") &&
           propertyIs(properties, "factory.name", "support.null-audio-sink") &&
           propertyIs(properties, "node.virtual", "true") && !property(properties, "pulse.module.id");
}

// The sink module-always-sink keeps: its sink_name argument, auto_null unless given.
std::string alwaysSinkName(const char* argument)
{
    // sink_name must stand at the start or after whitespace; its value is double-quoted,
    // single-quoted or bare up to whitespace, and exactly one of groups 1 to 3 holds it. For
    // example, `a=1 sink_name='x y'` gives x y. The regex is static, so it is compiled once.
    static const std::regex sinkName(R"re((?:^|\s)sink_name=(?:"([^"]*)"|'([^']*)'|(\S+)))re");
    std::cmatch match;
    if (argument && std::regex_search(argument, match, sinkName))
        for (int group = 1; group <= 3; ++group)
            if (match[group].matched) return match[group].str();
    // No argument, or no sink_name in it, yields the module's default name.
    return "auto_null";
}

} // namespace

// Nothing is asked of the server until attach().
PulseServerMirror::PulseServerMirror(pa_mainloop_api* api, Handlers handlers)
    : handlers_(std::move(handlers)), api_(api)
{
}

void PulseServerMirror::attach(pa_context* context)
{
    // Detaching first means a second attach starts from empty state, with no timers or requests
    // left from the last context.
    detach();
    context_ = context;
    // The timers exist only while attached. handleEvent and scheduleFlush test them for null,
    // which is how they tell they are detached.
    flushTimer_ = std::make_unique<PulseTimer>(api_, [this] { flush(); });
    moduleTimer_ = std::make_unique<PulseTimer>(api_, [this] {
        // The whole batch is taken and the set left empty, so the next module event arms the timer
        // again (handleEvent arms it only when the set is empty).
        for (std::uint32_t index : std::exchange(modulesToAsk_, {})) requestModule(index);
    });
    // Events go through the static onEvent, with this as userdata, to handleEvent.
    pa_context_set_subscribe_callback(context_, &PulseServerMirror::onEvent, this);
    const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_CARD | PA_SUBSCRIPTION_MASK_SINK |
                                             PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER |
                                             PA_SUBSCRIPTION_MASK_MODULE);
    // The subscribe result is ignored; it is tracked only so it is held like any other request
    // until it finishes.
    track(PulseRequest<int>::send(
        [&](auto callback, void* data) { return pa_context_subscribe(context_, mask, callback, data); },
        [](int) {}));
    // The listing goes out after the subscription. Events that come during it are handled
    // normally, but changed_ is not announced until the listing is complete.
    listEverything();
}

void PulseServerMirror::detach()
{
    // Dropping the tracked operations first means no answer from the old context is kept once
    // state starts to reset.
    inFlight_.clear();
    if (context_) pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    context_ = nullptr;
    flushTimer_.reset();
    moduleTimer_.reset();
    folding_.clear();
    // With pendingListings_ zeroed and context_ null, listed() is false until the next attach
    // completes its listing.
    changed_ = serverInfoToAsk_ = false;
    deviceChanges_ = 0;
    toAsk_.clear();
    asking_.clear();
    modulesToAsk_.clear();
    arrivals_.clear();
    monitorOfSink_.clear();
    state_ = {};
    pendingListings_ = 0;
    removedAt_.clear();
    alwaysSinkNames_.clear();
}

void PulseServerMirror::listEverything()
{
    // Cards, sinks, sources and server info; the modules make a fifth part below. listed() turns
    // true when the count reaches zero.
    pendingListings_ = 4;
    trackListing(PulseRequest<const pa_card_info*, int>::send(
        [&](auto callback, void* data) { return pa_context_get_card_info_list(context_, callback, data); },
        infoHandler<pa_card_info>(std::nullopt)));
    trackListing(PulseRequest<const pa_sink_info*, int>::send(
        [&](auto callback, void* data) { return pa_context_get_sink_info_list(context_, callback, data); },
        infoHandler<pa_sink_info>(std::nullopt)));
    trackListing(PulseRequest<const pa_source_info*, int>::send(
        [&](auto callback, void* data) { return pa_context_get_source_info_list(context_, callback, data); },
        infoHandler<pa_source_info>(std::nullopt)));
    trackListing(PulseRequest<const pa_server_info*>::send(
        [&](auto callback, void* data) { return pa_context_get_server_info(context_, callback, data); },
        [this](const pa_server_info* info) {
            // A failed server-info answer (null) still ends its part of the listing.
            if (info) apply(*info);
            listingDone();
        }));
    // The modules are part of the listing: they tell which sink is a placeholder.
    ++pendingListings_;
    trackListing(PulseRequest<const pa_module_info*, int>::send(
        [&](auto callback, void* data) { return pa_context_get_module_info_list(context_, callback, data); },
        [this](const pa_module_info* info, int eol) {
            // Any nonzero eol ends the module part, an error as well as a normal end, so a failed
            // module listing cannot hold listed back.
            if (eol == 0 && info) moduleInfo(*info);
            if (eol != 0) listingDone();
        }));
}

template <typename Info>
std::function<void(const Info*, int)> PulseServerMirror::infoHandler(std::optional<std::uint32_t> asked)
{
    // The kind is chosen at compile time from Info; any type other than card or sink info counts
    // as a source.
    constexpr Kind kind = std::is_same_v<Info, pa_card_info>   ? Kind::card
                          : std::is_same_v<Info, pa_sink_info> ? Kind::sink
                                                               : Kind::source;
    // askedAt is the event count when the request is built. For example, a sink asked for at count
    // 5 and removed by event 7 gets removedAt_ 7, which is greater than 5, so its late info is
    // dropped.
    return [this, kind, asked, askedAt = eventCount_](const Info* info, int eol) {
        if (eol == 0) {
            if (info && !removedSince(kind, info->index, askedAt)) apply(*info);
            return;
        }
        // eol > 0 ends the answer; eol < 0 is an error (the object is gone already).
        if (!asked) {
            listingDone();
            return;
        }
        // Clearing the mark lets the next event about this object ask for it again.
        asking_.erase({kind, *asked});
        // Only a successful end announces. On an error the object is gone, and forget() already
        // marked the change.
        if (eol > 0) announceChange();
        // Sources that flush() held back while sinks were in flight go out on this flush.
        if (!toAsk_.empty()) scheduleFlush(); // sources that waited for this
    };
}

void PulseServerMirror::requestCard(std::uint32_t index)
{
    // An object is marked as asked only if the request could be sent; otherwise it stays unmarked
    // and a later event can queue it again.
    if (track(PulseRequest<const pa_card_info*, int>::send(
            [&](auto callback, void* data) { return pa_context_get_card_info_by_index(context_, index, callback, data); },
            infoHandler<pa_card_info>(index))))
        asking_.emplace(Kind::card, index);
}

void PulseServerMirror::requestSink(std::uint32_t index)
{
    if (track(PulseRequest<const pa_sink_info*, int>::send(
            [&](auto callback, void* data) { return pa_context_get_sink_info_by_index(context_, index, callback, data); },
            infoHandler<pa_sink_info>(index))))
        asking_.emplace(Kind::sink, index);
}

void PulseServerMirror::requestSource(std::uint32_t index)
{
    if (track(PulseRequest<const pa_source_info*, int>::send(
            [&](auto callback, void* data) {
                return pa_context_get_source_info_by_index(context_, index, callback, data);
            },
            infoHandler<pa_source_info>(index))))
        asking_.emplace(Kind::source, index);
}

void PulseServerMirror::requestServerInfo()
{
    // The request is tracked without a done callback.
    track(refreshServerInfo({}));
}

PulseOperation PulseServerMirror::refreshServerInfo(std::function<void(bool ok)> done)
{
    // Without a context the operation is invalid and done never runs.
    if (!context_) return {};
    return PulseRequest<const pa_server_info*>::send(
        [&](auto callback, void* data) { return pa_context_get_server_info(context_, callback, data); },
        [this, done = std::move(done)](const pa_server_info* info) {
            if (info) {
                apply(*info);
                announceChange();
            }
            if (done) done(info != nullptr);
        });
}

void PulseServerMirror::requestModule(std::uint32_t index)
{
    // Only entries are used. The end or an error needs no bookkeeping, since module requests are
    // not counted in asking_.
    track(PulseRequest<const pa_module_info*, int>::send(
        [&](auto callback, void* data) { return pa_context_get_module_info(context_, index, callback, data); },
        [this](const pa_module_info* info, int eol) {
            if (eol == 0 && info) moduleInfo(*info);
        }));
}

void PulseServerMirror::moduleInfo(const pa_module_info& info)
{
    const std::string name = text(info.name);
    // Every module seen is reported by name, whether it comes from the listing or from a module
    // event.
    if (handlers_.moduleLoaded) handlers_.moduleLoaded(name);
    if (name != "module-always-sink") return;
    const std::string sinkName = alwaysSinkName(info.argument);
    // The name is kept under the module index so that sinks whose info comes later are marked in
    // apply(pa_sink_info).
    alwaysSinkNames_[info.index] = sinkName;
    bool marked = false;
    for (auto& [index, sink] : state_.sinks)
        if (sink.name == sinkName && !sink.placeholder) sink.placeholder = marked = true;
    // Only a sink that newly became a placeholder counts as a change.
    if (marked) announceChange();
}

void PulseServerMirror::moduleGone(std::uint32_t index)
{
    // A module removed before moduleTimer_ fires is never asked for. Sinks it already marked stay
    // marked until their info is applied again.
    modulesToAsk_.erase(index);
    alwaysSinkNames_.erase(index);
}

bool PulseServerMirror::track(PulseOperation operation)
{
    // Finished operations are pruned each time a request is tracked.
    std::erase_if(inFlight_, [](const PulseOperation& o) { return !o.running(); });
    // With nothing in flight no answer can be stale, so the removal marks have served.
    if (inFlight_.empty()) removedAt_.clear();
    // An invalid operation is dropped, and the caller learns it was never sent.
    if (!operation.valid()) return false;
    inFlight_.push_back(std::move(operation));
    return true;
}

void PulseServerMirror::trackListing(PulseOperation operation)
{
    // A part of the listing that cannot even be asked for must not hold the rest back.
    if (!track(std::move(operation))) listingDone();
}

void PulseServerMirror::onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self)
{
    // self is the mirror that attach() passed as userdata.
    static_cast<PulseServerMirror*>(self)->handleEvent(type, index);
}

void PulseServerMirror::handleEvent(pa_subscription_event_type_t type, std::uint32_t index)
{
    // Every event advances the stamp, whatever its facility, so removedAt_ and askedAt compare in
    // one sequence.
    ++eventCount_;
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const bool removed = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
    const bool added = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW;
    auto follow = [&](Kind kind) {
        // Only adds and removes of cards, sinks and sources count; change events, modules and
        // server events do not.
        if (added || removed) ++deviceChanges_;
        // PulseAudio names a new sink in a change event before its new event: either is its
        // arrival, or that event would have it asked for at once, amid a churn too.
        const bool unknown = kind == Kind::sink     ? !state_.sinks.count(index)
                             : kind == Kind::source ? !state_.sources.count(index)
                                                    : false;
        // Cards are never passed to ArrivalSettling. A sink or source is an arrival on its new
        // event, or on a change event while unknown and not already asked for.
        if (kind != Kind::card && (added || (!removed && unknown && !asking_.count({kind, index}))))
            arrivals_.arrived({int(kind), index}, std::chrono::steady_clock::now());
        if (kind != Kind::card && removed) arrivals_.removed({int(kind), index}, std::chrono::steady_clock::now());
        // A removal takes effect at once. Anything else is queued, and the set folds repeated
        // events for one object into one request.
        if (removed)
            forget(kind, index);
        else
            toAsk_.emplace(kind, index);
    };
    switch (facility) {
    case PA_SUBSCRIPTION_EVENT_CARD:
        follow(Kind::card);
        break;
    case PA_SUBSCRIPTION_EVENT_SINK:
        follow(Kind::sink);
        break;
    case PA_SUBSCRIPTION_EVENT_SOURCE:
        follow(Kind::source);
        break;
    case PA_SUBSCRIPTION_EVENT_SERVER:
        // However many server events come before a flush, the server info is asked for once.
        serverInfoToAsk_ = true;
        break;
    case PA_SUBSCRIPTION_EVENT_MODULE:
        // Only the first module of a batch arms the timer, so later ones share its moduleDelay
        // deadline. While detached, moduleTimer_ is null and nothing is queued.
        if (added && moduleTimer_) {
            if (modulesToAsk_.empty()) moduleTimer_->armAt(std::chrono::steady_clock::now() + moduleDelay);
            modulesToAsk_.insert(index);
        }
        if (removed) moduleGone(index);
        break;
    default:
        break;
    }
    // Every event schedules a flush, even one of an unhandled facility; the trigger tells
    // EventFolding whether it was a removal.
    scheduleFlush(removed ? EventFolding::Trigger::removal : EventFolding::Trigger::news);
}

void PulseServerMirror::scheduleFlush(EventFolding::Trigger trigger)
{
    // A null timer means detached, so nothing is scheduled.
    if (!flushTimer_) return;
    // The single timer is rearmed to whatever time EventFolding gives for the flush.
    flushTimer_->armAt(folding_.dueAt(std::chrono::steady_clock::now(), trigger));
}

void PulseServerMirror::flush()
{
    // folding_ is told a flush happened before anything is sent, so it can time the next one.
    folding_.acted();
    const auto isSink = [](const auto& object) { return object.first == Kind::sink; };
    // Computed before the loop: a sink queued now, or still in flight, holds back non-monitor
    // sources.
    const bool sinksAsked = std::any_of(toAsk_.begin(), toAsk_.end(), isSink) ||
                            std::any_of(asking_.begin(), asking_.end(), isSink);
    std::set<std::pair<Kind, std::uint32_t>> waiting;
    const auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> settling;
    // toAsk_ is emptied here. Deferred objects gather in waiting and become the new toAsk_ once
    // the loop is done.
    for (const auto& [kind, index] : std::exchange(toAsk_, {})) {
        if (asking_.count({kind, index})) continue; // its answer tells what the events did
        // The deferred objects' settle times are reduced to the earliest, which the flush timer is
        // armed for below.
        if (const auto settled = arrivals_.askNotBefore({int(kind), index}, now)) {
            waiting.emplace(kind, index);
            settling = settling ? std::min(*settling, *settled) : *settled;
            continue;
        }
        if (kind == Kind::source) {
            const auto known = state_.sources.find(index);
            // A source already known as a monitor is never asked for; its sink's info keeps it.
            if (known != state_.sources.end() && known->second.monitor) continue;
            // The sinks' answers may show it is one of their monitors.
            if (sinksAsked) {
                waiting.emplace(kind, index);
                continue;
            }
        }
        switch (kind) {
        case Kind::card:
            requestCard(index);
            break;
        case Kind::sink:
            requestSink(index);
            break;
        case Kind::source:
            requestSource(index);
            break;
        }
    }
    toAsk_ = std::move(waiting);
    // The timer is rearmed only for settling. Sources held back for sinks are flushed again by the
    // sinks' answers, in infoHandler.
    if (settling) flushTimer_->armAt(*settling);
    if (std::exchange(serverInfoToAsk_, false)) requestServerInfo();
    // Before the listing completes, changes stay pending. changed_ is cleared before the handler
    // runs, so a change made during the handler waits for the next flush.
    if (changed_ && listed() && handlers_.changed) {
        changed_ = false;
        handlers_.changed();
    }
}

void PulseServerMirror::apply(const pa_card_info& info)
{
    PulseCard card;
    card.name = text(info.name);
    // A missing description becomes empty through text().
    card.description = text(pa_proplist_gets(info.proplist, PA_PROP_DEVICE_DESCRIPTION));
    std::uint32_t mostSinks = 0, mostSources = 0;
    // A null profiles2 means the loop never runs, and the card's shape stays unknown.
    for (std::uint32_t i = 0; i < info.n_profiles && info.profiles2; ++i) {
        const pa_card_profile_info2* profile = info.profiles2[i];
        // PipeWire gives every ALSA card a profile that opens each raw device of the card at
        // once; no desktop offers it as a choice of output, so it does not shape the card.
        if (!profile || text(profile->name) == "pro-audio") continue;
        // The maxima are taken over profiles other than pro-audio. For example, profiles giving (1
        // sink, 0 sources) and (2, 1) make mostSinks 2 and mostSources 1.
        mostSinks = std::max(mostSinks, profile->n_sinks);
        mostSources = std::max(mostSources, profile->n_sources);
    }
    // Profiles that bring up nothing (a card whose endpoints are made elsewhere) say nothing
    // of its shape.
    if (mostSinks + mostSources > 0) {
        card.mostSinks = mostSinks;
        card.mostSources = mostSources;
        // With no active profile, the card counts as bringing up nothing.
        card.activeSinks = info.active_profile2 ? info.active_profile2->n_sinks : 0;
        card.activeSources = info.active_profile2 ? info.active_profile2->n_sources : 0;
    }
    // The whole card entry is replaced, so fields from older info do not survive.
    state_.cards[info.index] = std::move(card);
}

void PulseServerMirror::apply(const pa_sink_info& info)
{
    const std::string name = text(info.name);
    // The sink is kept if any loaded module-always-sink names it.
    const bool kept = std::any_of(alwaysSinkNames_.begin(), alwaysSinkNames_.end(),
                                  [&](const auto& entry) { return entry.second == name; });
    // The entry is replaced whole, and placeholder is worked out anew each time. Fields in order:
    // name, description, card, channels, monitor (false), unplugged and placeholder.
    state_.sinks[info.index] = {name,
                                text(info.description),
                                info.card,
                                info.sample_spec.channels,
                                false,
                                unplugged(info.active_port),
                                kept || isSessionManagerFallback(info.proplist)};
    // Its monitor, as the monitor's own info would give it (a monitor is never a device).
    if (info.monitor_source == PA_INVALID_INDEX) return;
    monitorOfSink_[info.index] = info.monitor_source;
    // try_emplace never overwrites a source already known from its own info; a monitor made here
    // has an empty description.
    state_.sources.try_emplace(info.monitor_source, PulseEndpoint{text(info.monitor_source_name), {}, info.card,
                                                                  info.sample_spec.channels, true, false, false});
}

void PulseServerMirror::apply(const pa_source_info& info)
{
    // This overwrites any monitor entry made from the sink's info.
    state_.sources[info.index] = {text(info.name),
                                  text(info.description),
                                  info.card,
                                  info.sample_spec.channels,
                                  info.monitor_of_sink != PA_INVALID_INDEX,
                                  unplugged(info.active_port),
                                  isSessionManagerFallback(info.proplist)};
}

void PulseServerMirror::apply(const pa_server_info& info)
{
    // Missing defaults become empty names.
    state_.defaultSinkName = text(info.default_sink_name);
    state_.defaultSourceName = text(info.default_source_name);
}

void PulseServerMirror::forget(Kind kind, std::uint32_t index)
{
    // The removal is stamped with the current event count, so answers to requests built before
    // this event are dropped.
    removedAt_[{kind, index}] = eventCount_;
    toAsk_.erase({kind, index});
    // An object that comes under the same index is another: it is asked for anew.
    asking_.erase({kind, index});
    switch (kind) {
    case Kind::card:
        state_.cards.erase(index);
        break;
    case Kind::sink:
        state_.sinks.erase(index);
        // Its monitor goes with it, whether the server says so or not.
        if (const auto monitor = monitorOfSink_.find(index); monitor != monitorOfSink_.end()) {
            removedAt_[{Kind::source, monitor->second}] = eventCount_;
            toAsk_.erase({Kind::source, monitor->second});
            asking_.erase({Kind::source, monitor->second});
            state_.sources.erase(monitor->second);
            monitorOfSink_.erase(monitor);
        }
        break;
    case Kind::source:
        state_.sources.erase(index);
        break;
    }
    // Announced by the flush that the removal's event schedules, folded as removals are.
    if (listed()) changed_ = true;
}

bool PulseServerMirror::removedSince(Kind kind, std::uint32_t index, std::uint64_t askedAt) const
{
    // Only a removal strictly after the request was built drops its answer.
    const auto it = removedAt_.find({kind, index});
    return it != removedAt_.end() && it->second > askedAt;
}

void PulseServerMirror::listingDone()
{
    // The guard keeps extra calls after the listing, or after detach, from going below zero or
    // running listed twice.
    if (pendingListings_ > 0 && --pendingListings_ == 0 && handlers_.listed) handlers_.listed();
}

void PulseServerMirror::announceChange()
{
    // Before the listing completes, changes are not marked; handlers_.listed covers them.
    if (!listed()) return;
    changed_ = true;
    scheduleFlush();
}

} // namespace audio
