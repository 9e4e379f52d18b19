/*
 * Registers block listeners on the system object for the device list and for the default input and
 * output devices, each answered on the main dispatch queue. Each block holds a Target and passes
 * it to a static handler. The handler logs its lines, then calls the manager that the Target
 * resolves to, if there is one. The parameterless static handlers use a default Target and so
 * always reach the shared manager. Each setup call adds one more listener.
 */
#include "engine/AudioDeviceWatcher.h"

#include "engine/AudioDeviceManager.h"
#include "engine/HardwareReads.h"
#include "store/Log.h"

// Not shared, and held through a QPointer: the handlers reach only this manager, and none once it
// is destroyed.
AudioDeviceWatcher::AudioDeviceWatcher(AudioDeviceManager& target) : target_{false, &target} {}

AudioDeviceManager* AudioDeviceWatcher::Target::resolve() const
{
    // A null result makes each handler skip its manager call, though the handler's log lines are
    // still written.
    return isShared ? &AudioDeviceManager::shared() : manager.data();
}

void AudioDeviceWatcher::setupListener(AudioObjectPropertySelector selector, Handler handler, const QString& setUpText)
{
    const AudioObjectPropertyAddress address = hardware::globalAddress(selector);
    // A refused registration goes unnoticed by design: the set-up line is logged all the same.
    (void)AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, &address, mainDispatchQueue(),
                                              [handler, target = target_](std::uint32_t, const AudioObjectPropertyAddress*) {
                                                  // The block keeps its own copy of target_, taken at
                                                  // registration; the object ID and the address it is
                                                  // given are ignored.
                                                  handler(target);
                                              });
    log(setUpText);
}

void AudioDeviceWatcher::setupAudioDevicesListener()
{
    setupListener(kAudioHardwarePropertyDevices, &audioDevicesChanged, QStringLiteral("Audio devices listener set up"));
}

void AudioDeviceWatcher::setupDefaultInputListener()
{
    setupListener(kAudioHardwarePropertyDefaultInputDevice, &selectedInputChanged,
                  QStringLiteral("Default input listener set up"));
}

void AudioDeviceWatcher::setupDefaultOutputListener()
{
    setupListener(kAudioHardwarePropertyDefaultOutputDevice, &selectedOutputChanged,
                  QStringLiteral("Default output listener set up"));
}

void AudioDeviceWatcher::audioDevicesChanged()
{
    // A default Target has isShared set to true, so these calls resolve to the shared manager.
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
    // A device-list change only schedules a state update; it does not run one here.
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
