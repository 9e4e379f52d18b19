#pragma once
// Registers the three hardware listeners and turns each notification into a manager call.

#include "platform/audio/AudioHardware.h"

#include <QPointer>
#include <QString>

class AudioDeviceManager;

class AudioDeviceWatcher {
public:
    // The handlers reach the shared manager when a notification arrives.
    AudioDeviceWatcher() = default;
    // Tests aim the handlers at a manager of their own instead.
    explicit AudioDeviceWatcher(AudioDeviceManager& target);

    void setupAudioDevicesListener();
    void setupDefaultInputListener();
    void setupDefaultOutputListener();

    static void audioDevicesChanged();
    static void selectedInputChanged();
    static void selectedOutputChanged();

private:
    // The manager a notification is for: the target when one was given (none once it is gone),
    // else the shared one, reached only after the handler's first line is logged.
    struct Target {
        bool isShared = true;
        QPointer<AudioDeviceManager> manager;
        AudioDeviceManager* resolve() const;
    };
    static void audioDevicesChanged(const Target& target);
    static void selectedInputChanged(const Target& target);
    static void selectedOutputChanged(const Target& target);

    using Handler = void (*)(const Target&);
    // Registers handler for the system object's property, then logs setUpText.
    void setupListener(AudioObjectPropertySelector selector, Handler handler, const QString& setUpText);

    Target target_;
};
