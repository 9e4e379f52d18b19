#pragma once
// The part of the audio server's state that devices are made of: cards, sinks and sources
// kept by their server index, and the names of the server's default sink and source. Plain
// data; grouping into devices follows one rule (DEVICE_MODEL.md beside this file), kept here
// so it can be checked without a server.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace audio {

inline constexpr std::uint32_t pulseNoIndex = UINT32_MAX; // PA_INVALID_INDEX

struct PulseCard {
    std::string name;
    std::string description;
    // The most sinks (non-monitor sources) any one of the card's profiles brings up; absent
    // when the server describes no profile that brings up any.
    std::optional<std::uint32_t> mostSinks = std::nullopt;
    std::optional<std::uint32_t> mostSources = std::nullopt;
    // What the active profile brings up; absent like the above.
    std::optional<std::uint32_t> activeSinks = std::nullopt;
    std::optional<std::uint32_t> activeSources = std::nullopt;
};

// A sink or a source.
struct PulseEndpoint {
    std::string name;
    std::string description;
    std::uint32_t card = pulseNoIndex;
    std::uint32_t channels = 0;
    bool monitor = false;   // a source that only mirrors a sink
    bool unplugged = false; // its active port has nothing plugged in (an HDMI sink without a screen, say)
    bool placeholder = false; // made by the server only to have one while there is no real one

    // The server makes no monitor the default, and no unplugged endpoint while any other can
    // be: such an endpoint is part of no device, or the engine would keep writing a default
    // that never takes. A placeholder is no device either: it goes when a real one comes.
    bool formsDevice() const { return !monitor && !unplugged && !placeholder; }
    // Whether it counts towards the shape of its card: a sink or source the user could
    // choose, plugged in or not, so that a jack going in or out never reshapes the card.
    bool countsForShape() const { return !monitor && !placeholder; }
};

// One device as the layer lists it: a card that is one device (at most one sink and one
// source in each of its profiles: a headset, say) with its sink and source, or a single sink
// or source (of a card with several, or of no card).
struct PulseDevice {
    std::string uid;
    std::string name;
    std::vector<std::uint32_t> sinks;   // server indices, ascending
    std::vector<std::uint32_t> sources; // server indices, ascending, monitors never
};

struct PulseServerState {
    std::map<std::uint32_t, PulseCard> cards;
    std::map<std::uint32_t, PulseEndpoint> sinks;
    std::map<std::uint32_t, PulseEndpoint> sources;
    std::string defaultSinkName;
    std::string defaultSourceName;

    // One-device cards that have a sink or source forming a device, in card order, then the
    // sinks, then the sources that are devices of their own, in index order. An endpoint
    // naming a card not (yet) known is left out until the card's info arrives, so that it
    // never shows up briefly under another UID.
    std::vector<PulseDevice> devices() const;

    // Whether the card is one device: none of its profiles brings up more than one sink or
    // more than one source. Without profile information, what the card holds now decides.
    bool isOneDeviceCard(std::uint32_t cardIndex) const;

    // The UID of the device holding the sink (or source) of that name; none for an unknown
    // name or an endpoint that forms no device.
    std::optional<std::string> deviceUidHolding(bool input, const std::string& endpointName) const;
    // The sink (source) of that name, or none.
    const PulseEndpoint* endpointNamed(bool input, const std::string& name) const;

    // The sink (or source) to make the default for the device: the current default when it
    // belongs to the device, else the one with the most channels (the lowest index on a tie).
    std::optional<std::string> defaultEndpointFor(bool input, const std::string& deviceUid) const;

    // Whether the server says the device is to have a sink (source) now although none is
    // listed yet: the active profile of its card brings one up. False when unknown.
    bool expectsEndpoint(const std::string& deviceUid, bool input) const;

    const std::map<std::uint32_t, PulseEndpoint>& endpoints(bool input) const { return input ? sources : sinks; }

private:
    std::optional<std::string> deviceUidOf(const PulseEndpoint& endpoint) const;
};

} // namespace audio
