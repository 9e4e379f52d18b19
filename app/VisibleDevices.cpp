/*
 * Reads the disconnected-devices setting and builds one direction's list as the window shows it.
 * Records are overlaid with changes still queued for writing, filtered to the direction, then
 * stably sorted by that direction's priority.
 */
#include "app/VisibleDevices.h"

#include "store/WriteQueue.h"

#include <QSettings>

#include <algorithm>

bool showDisconnectedDevices()
{
    return QSettings().value(QStringLiteral("showDisconnectedDevices"), false).toBool();
}

std::vector<AudioDevice> visibleDevices(const Realm& realm, DeviceType type, bool showDisconnected)
{
    const bool input = type == DeviceType::input;
    // The user's changes still waiting for a held database count as made.
    std::vector<AudioDevice> devices = realm.writeQueue().withPendingChanges(realm.objects<AudioDevice>());
    std::erase_if(devices, [input, showDisconnected](const AudioDevice& device) {
        const bool hasDirection = input ? device.hasInput : device.hasOutput;
        const bool isVisible = input ? device.isInputVisible : device.isOutputVisible;
        // A record is kept only if it has the direction, is connected or disconnected ones are
        // shown, and is visible in that direction.
        return !(hasDirection && (showDisconnected || device.isConnected) && isVisible);
    });
    // A pointer to member picks the direction's priority field, so one comparator serves both
    // lists.
    const auto priority = input ? &AudioDevice::inputPriority : &AudioDevice::outputPriority;
    // Stable, so equal priorities keep stored order: priorities 2, 0, 2 give the second record,
    // then the first, then the third.
    std::stable_sort(devices.begin(), devices.end(),
                     [priority](const AudioDevice& a, const AudioDevice& b) { return a.*priority < b.*priority; });
    return devices;
}
