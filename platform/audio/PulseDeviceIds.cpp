#include "platform/audio/PulseDeviceIds.h"

#include <iterator>

namespace audio {

AudioObjectID PulseDeviceIds::idFor(const std::string& uid)
{
    auto [it, added] = ids_.try_emplace(uid, next_);
    if (added) ++next_;
    return it->second;
}

void PulseDeviceIds::keepOnly(const std::set<std::string>& listed)
{
    std::erase_if(ids_, [&](const auto& entry) { return !listed.contains(entry.first); });
}

} // namespace audio
