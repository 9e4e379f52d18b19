#include "platform/audio/DeviceHold.h"

#include <algorithm>

namespace audio {

namespace {

bool offers(const DeviceSnapshot& device, bool input)
{
    const auto& streams = input ? device.inputStreams : device.outputStreams;
    return std::any_of(streams.begin(), streams.end(), [](std::uint32_t channels) { return channels != 0; });
}

DeviceSnapshot* findByUid(std::vector<DeviceSnapshot>& devices, const std::string& uid)
{
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const DeviceSnapshot& d) { return d.uid == uid; });
    return it == devices.end() ? nullptr : &*it;
}

// Whether fresh brings, under a UID previous did not list, a device of the same name and
// directions as `before`: the same device plugged in again where the server names it anew.
// Held, the old one would be listed beside it as if both were there.
bool replacedIn(const DeviceSnapshot& before, const HardwareSnapshot& fresh, const HardwareSnapshot& previous)
{
    return std::any_of(fresh.devices.begin(), fresh.devices.end(), [&](const DeviceSnapshot& d) {
        return d.name == before.name && offers(d, true) == offers(before, true) && offers(d, false) == offers(before, false) &&
               std::none_of(previous.devices.begin(), previous.devices.end(),
                            [&](const DeviceSnapshot& p) { return p.uid == d.uid; });
    });
}

} // namespace

HardwareSnapshot DeviceHold::apply(const HardwareSnapshot& fresh, const HardwareSnapshot& previous,
                                   Clock::time_point now, Clock::duration grace, const Expected& expected)
{
    HardwareSnapshot result = fresh;
    std::map<std::pair<std::string, bool>, Clock::time_point> stillMissing;

    for (const DeviceSnapshot& before : previous.devices) {
        DeviceSnapshot* listed = findByUid(result.devices, before.uid);
        if (!listed && replacedIn(before, fresh, previous)) continue; // gone for good
        DeviceSnapshot held{.id = before.id, .uid = before.uid, .name = before.name, .inputStreams = {}, .outputStreams = {}, .alive = before.alive};
        bool holdsAny = false;
        for (bool input : {true, false}) {
            if (!offers(before, input) || (listed && offers(*listed, input))) continue;
            if (listed && !expected(before.uid, input)) continue;
            const auto key = std::make_pair(before.uid, input);
            const auto known = missingSince_.find(key);
            const Clock::time_point since = known == missingSince_.end() ? now : known->second;
            if (now - since >= grace) continue; // gone for good
            stillMissing.emplace(key, since);
            auto& streams = input ? held.inputStreams : held.outputStreams;
            streams = input ? before.inputStreams : before.outputStreams;
            if (listed) (input ? listed->inputStreams : listed->outputStreams) = streams;
            holdsAny = true;
            // A default on what is held stays there: the device is not gone (yet).
            AudioObjectID& defaultNow = input ? result.defaultInput : result.defaultOutput;
            if ((input ? previous.defaultInput : previous.defaultOutput) == before.id) defaultNow = before.id;
        }
        if (holdsAny && !listed) result.devices.push_back(std::move(held));
    }
    missingSince_ = std::move(stillMissing);
    return result;
}

std::optional<DeviceHold::Clock::time_point> DeviceHold::nextExpiry(Clock::duration grace) const
{
    if (missingSince_.empty()) return std::nullopt;
    const auto earliest = std::min_element(missingSince_.begin(), missingSince_.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
    return earliest->second + grace;
}

} // namespace audio
