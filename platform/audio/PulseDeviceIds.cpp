/*
 * Gives each UID its hash-derived preferred ID or, on a clash, the next free one upward, wrapping
 * from lastId to firstId; both maps keep the pairing for the run.
 */
#include "platform/audio/PulseDeviceIds.h"

#include <cstdint>

namespace audio {

AudioObjectID PulseDeviceIds::preferredId(const std::string& uid)
{
    // FNV-1a: fixed across runs and builds, unlike std::hash.
    std::uint32_t hash = 2166136261u;
    for (unsigned char byte : uid) {
        hash ^= byte;
        hash *= 16777619u;
    }
    // The modulus spans lastId - firstId + 1 values, so results run from 2 to 0x7FFFFFFF.
    return firstId + hash % (lastId - firstId + 1);
}

AudioObjectID PulseDeviceIds::idFor(const std::string& uid)
{
    if (const auto known = ids_.find(uid); known != ids_.end()) return known->second;
    AudioObjectID id = preferredId(uid);
    while (owners_.contains(id)) id = id == lastId ? firstId : id + 1;
    ids_.emplace(uid, id);
    owners_.emplace(id, uid);
    return id;
}

} // namespace audio
