#pragma once
// Registers the three hardware listeners and turns each notification into a manager call.

class AudioDeviceWatcher {
public:
    void setupAudioDevicesListener();
    void setupDefaultInputListener();
    void setupDefaultOutputListener();

    static void audioDevicesChanged();
    static void selectedInputChanged();
    static void selectedOutputChanged();
};
