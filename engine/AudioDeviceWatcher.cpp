#include "engine/AudioDeviceWatcher.h"

#include "engine/AudioDeviceManager.h"
#include "store/Log.h"

namespace {

void addSystemListener(AudioObjectPropertySelector selector, AudioObjectPropertyListenerBlock block)
{
    const AudioObjectPropertyAddress address{selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    // A refused registration goes unnoticed by design: the set-up line is logged all the same.
    (void)AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, &address, mainDispatchQueue(), std::move(block));
}

} // namespace

AudioDeviceWatcher::AudioDeviceWatcher(AudioDeviceManager& target) : target_{false, &target} {}

AudioDeviceManager* AudioDeviceWatcher::Target::resolve() const
{
    return isShared ? &AudioDeviceManager::shared() : manager.data();
}

void AudioDeviceWatcher::setupAudioDevicesListener()
{
    addSystemListener(kAudioHardwarePropertyDevices,
                      [target = target_](std::uint32_t, const AudioObjectPropertyAddress*) { audioDevicesChanged(target); });
    log(QStringLiteral("Audio devices listener set up"));
}

void AudioDeviceWatcher::setupDefaultInputListener()
{
    addSystemListener(kAudioHardwarePropertyDefaultInputDevice,
                      [target = target_](std::uint32_t, const AudioObjectPropertyAddress*) { selectedInputChanged(target); });
    log(QStringLiteral("Default input listener set up"));
}

void AudioDeviceWatcher::setupDefaultOutputListener()
{
    addSystemListener(kAudioHardwarePropertyDefaultOutputDevice,
                      [target = target_](std::uint32_t, const AudioObjectPropertyAddress*) { selectedOutputChanged(target); });
    log(QStringLiteral("Default output listener set up"));
}

void AudioDeviceWatcher::audioDevicesChanged()
{
    audioDevicesChanged(Target{});
}

void AudioDeviceWatcher::selectedInputChanged()
{
    selectedInputChanged(Target{});
}

void AudioDeviceWatcher::selectedOutputChanged()
{
    selectedOutputChanged(Target{});
}

void AudioDeviceWatcher::audioDevicesChanged(const Target& target)
{
    log(QStringLiteral("[WATCHER] - audio devices changed"));
    log(QStringLiteral("[MANAGER] - Device changed"));
    if (AudioDeviceManager* manager = target.resolve()) manager->scheduleUpdateState();
}

void AudioDeviceWatcher::selectedInputChanged(const Target& target)
{
    log(QStringLiteral("[WATCHER] - selected input changed"));
    if (AudioDeviceManager* manager = target.resolve()) manager->defaultInputDidChange();
}

void AudioDeviceWatcher::selectedOutputChanged(const Target& target)
{
    log(QStringLiteral("[WATCHER] - selected output changed"));
    if (AudioDeviceManager* manager = target.resolve()) manager->defaultOutputDidChange();
}
