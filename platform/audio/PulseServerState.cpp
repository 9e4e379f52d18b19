/*
 * Maps the mirrored cards, sinks and sources onto devices. isOneDeviceCard decides the grouping: a
 * card with at most one sink and one source is a single device whose UID is the card's name, while
 * any other endpoint is its own device under its own name. deviceUidOf, devices and
 * defaultEndpointFor all go through that one test, so they agree on UIDs. Endpoints on a card not
 * yet known belong to no device.
 */
#include "platform/audio/PulseServerState.h"

#include <algorithm>

namespace audio {

bool PulseServerState::isOneDeviceCard(std::uint32_t cardIndex) const
{
    const auto card = cards.find(cardIndex);
    if (card == cards.end()) return false;
    // Profile maxima decide when the card info gave them. For example, 1 and 1 makes one device; 2
    // sinks makes each endpoint its own.
    if (card->second.mostSinks && card->second.mostSources)
        return *card->second.mostSinks <= 1 && *card->second.mostSources <= 1;
    // Without profile counts, the endpoints that countsForShape currently on the card decide.
    auto countOnCard = [&](const std::map<std::uint32_t, PulseEndpoint>& endpoints) {
        return std::count_if(endpoints.begin(), endpoints.end(), [&](const auto& entry) {
            return entry.second.card == cardIndex && entry.second.countsForShape();
        });
    };
    return countOnCard(sinks) <= 1 && countOnCard(sources) <= 1;
}

std::optional<std::string> PulseServerState::deviceUidOf(const PulseEndpoint& endpoint) const
{
    if (!endpoint.formsDevice()) return std::nullopt;
    // An endpoint with no card is its own device.
    if (endpoint.card == pulseNoIndex) return endpoint.name;
    const auto card = cards.find(endpoint.card);
    // An endpoint on a card not yet known belongs to no device until the card's info arrives.
    if (card == cards.end()) return std::nullopt;
    return isOneDeviceCard(endpoint.card) ? card->second.name : endpoint.name;
}

std::vector<PulseDevice> PulseServerState::devices() const
{
    std::vector<PulseDevice> result;
    // Names are unique on a PulseAudio server, but a server that lets a card and a lone
    // endpoint share one would otherwise list two devices under one UID.
    std::map<std::string, std::size_t> positionOfUid;
    auto deviceNamed = [&](const std::string& uid, const std::string& name) -> PulseDevice& {
        // The first use of a UID fixes its position, so one-device cards come first, in card index
        // order.
        auto [it, added] = positionOfUid.try_emplace(uid, result.size());
        // An empty description falls back to the UID as the device name.
        if (added) result.push_back({uid, name.empty() ? uid : name, {}, {}});
        return result[it->second];
    };

    for (const auto& [cardIndex, card] : cards) {
        if (!isOneDeviceCard(cardIndex)) continue;
        std::vector<std::uint32_t> cardSinks, cardSources;
        for (const auto& [index, sink] : sinks)
            if (sink.card == cardIndex && sink.formsDevice()) cardSinks.push_back(index);
        for (const auto& [index, source] : sources)
            if (source.card == cardIndex && source.formsDevice()) cardSources.push_back(index);
        // A one-device card with no endpoints that form a device lists no device.
        if (cardSinks.empty() && cardSources.empty()) continue;
        PulseDevice& device = deviceNamed(card.name, card.description);
        device.sinks.insert(device.sinks.end(), cardSinks.begin(), cardSinks.end());
        device.sources.insert(device.sources.end(), cardSources.begin(), cardSources.end());
    }
    // Every other sink and source that forms a device is one of its own, named by itself.
    auto isOwnDevice = [&](const PulseEndpoint& endpoint) {
        if (!endpoint.formsDevice()) return false;
        if (endpoint.card == pulseNoIndex) return true;
        // An endpoint on an unknown card is left out, as in deviceUidOf.
        return cards.contains(endpoint.card) && !isOneDeviceCard(endpoint.card);
    };
    for (const auto& [index, sink] : sinks)
        if (isOwnDevice(sink)) deviceNamed(sink.name, sink.description).sinks.push_back(index);
    for (const auto& [index, source] : sources)
        if (isOwnDevice(source)) deviceNamed(source.name, source.description).sources.push_back(index);
    return result;
}

std::optional<std::string> PulseServerState::deviceUidHolding(bool input, const std::string& endpointName) const
{
    if (endpointName.empty()) return std::nullopt;
    const PulseEndpoint* endpoint = endpointNamed(input, endpointName);
    return endpoint ? deviceUidOf(*endpoint) : std::nullopt;
}

const PulseEndpoint* PulseServerState::endpointNamed(bool input, const std::string& name) const
{
    // This is a linear search; with duplicate names, the lowest index wins.
    for (const auto& [index, endpoint] : endpoints(input))
        if (endpoint.name == name) return &endpoint;
    return nullptr;
}

bool PulseServerState::expectsEndpoint(const std::string& deviceUid, bool input) const
{
    for (const auto& [index, card] : cards) {
        if (card.name != deviceUid || !isOneDeviceCard(index)) continue;
        const auto& active = input ? card.activeSources : card.activeSinks;
        // The first card with that name decides; an active count that was never set counts as
        // none.
        return active && *active > 0;
    }
    return false;
}

std::optional<std::string> PulseServerState::defaultEndpointFor(bool input, const std::string& deviceUid) const
{
    const std::string& currentDefault = input ? defaultSourceName : defaultSinkName;
    const PulseEndpoint* best = nullptr;
    for (const auto& [index, endpoint] : endpoints(input)) {
        if (deviceUidOf(endpoint) != deviceUid) continue;
        // The current default wins at once. Otherwise the endpoint with the most channels wins,
        // and ties keep the lower index: with 2 and 6 channels, 6 wins.
        if (endpoint.name == currentDefault) return endpoint.name;
        if (!best || endpoint.channels > best->channels) best = &endpoint;
    }
    if (!best) return std::nullopt;
    return best->name;
}

} // namespace audio
