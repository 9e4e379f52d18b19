#include "engine/HardwareReads.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace hardware {
namespace {

// The caller owns the string object the layer hands out; this releases it on every path.
struct AudioStringReleaser {
    void operator()(AudioStringRef string) const { AudioStringRelease(string); }
};
using OwnedAudioString = std::unique_ptr<const AudioString, AudioStringReleaser>;

} // namespace

StringRead readString(AudioObjectID object, AudioObjectPropertySelector selector, std::uint32_t capacity)
{
    const AudioObjectPropertyAddress address = globalAddress(selector);
    AudioStringRef slot = nullptr;
    // Never let the layer write past the one slot, whatever size it announced.
    std::uint32_t size = std::min<std::uint32_t>(capacity, sizeof(slot));
    const OSStatus status = AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, &slot);
    const OwnedAudioString owned(slot);
    if (status != noErr || !owned) return {status, std::nullopt};
    return {status, QString::fromStdString(AudioStringCopyUTF8(owned.get()))};
}

std::optional<bool> readHasChannels(AudioObjectID device, AudioObjectPropertyScope scope)
{
    const AudioObjectPropertyAddress address{kAudioDevicePropertyStreamConfiguration, scope,
                                             kAudioObjectPropertyElementMain};
    std::uint32_t size = 0;
    if (AudioObjectGetPropertyDataSize(device, &address, 0, nullptr, &size) != noErr) return std::nullopt;

    // Room for at least the list header, so an empty answer still has somewhere to go.
    const std::size_t capacity = std::max<std::size_t>(size, sizeof(AudioBufferList));
    auto storage = std::make_unique<std::byte[]>(capacity);
    std::uint32_t written = size;
    if (AudioObjectGetPropertyData(device, &address, 0, nullptr, &written, storage.get()) != noErr)
        return std::nullopt;

    constexpr std::size_t header = offsetof(AudioBufferList, mBuffers);
    if (written < header) return false;
    const auto* list = reinterpret_cast<const AudioBufferList*>(storage.get());
    // Walk only the buffers that the bytes written actually hold.
    const std::size_t held = std::min<std::size_t>(list->mNumberBuffers, (written - header) / sizeof(AudioBuffer));
    const AudioBuffer* buffers = list->mBuffers; // variable length: index past the declared one
    for (std::size_t i = 0; i < held; ++i)
        if (buffers[i].mNumberChannels != 0) return true;
    return false;
}

std::optional<bool> readIsAlive(AudioObjectID device)
{
    const AudioObjectPropertyAddress address = globalAddress(kAudioDevicePropertyDeviceIsAlive);
    std::uint32_t size = 0;
    if (AudioObjectGetPropertyDataSize(device, &address, 0, nullptr, &size) != noErr) return std::nullopt;
    std::uint32_t alive = 0;
    size = std::min<std::uint32_t>(size, sizeof(alive));
    if (AudioObjectGetPropertyData(device, &address, 0, nullptr, &size, &alive) != noErr) return std::nullopt;
    return alive != 0;
}

std::optional<AudioDefaultWriteOutcome> readDefaultWriteOutcome(bool input)
{
    const AudioObjectPropertyAddress address{kAudioHardwarePropertyDefaultWriteOutcome,
                                             input ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput,
                                             kAudioObjectPropertyElementMain};
    AudioDefaultWriteOutcome outcome;
    std::uint32_t size = sizeof(outcome);
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, &size, &outcome) != noErr ||
        size != sizeof(outcome))
        return std::nullopt;
    return outcome;
}

} // namespace hardware
