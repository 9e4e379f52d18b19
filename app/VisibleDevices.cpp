#include "app/VisibleDevices.h"

#include <QSettings>

bool showDisconnectedDevices()
{
    return QSettings().value(QStringLiteral("showDisconnectedDevices"), false).toBool();
}

std::vector<AudioDevice> visibleDevices(const Realm& realm, DeviceType type, bool showDisconnected)
{
    const bool input = type == DeviceType::input;
    return Results<AudioDevice>(realm)
        .filter([input, showDisconnected](const AudioDevice& device) {
            const bool hasDirection = input ? device.hasInput : device.hasOutput;
            const bool isVisible = input ? device.isInputVisible : device.isOutputVisible;
            return hasDirection && (showDisconnected || device.isConnected) && isVisible;
        })
        .sorted(input ? &AudioDevice::inputPriority : &AudioDevice::outputPriority)
        .toVector();
}
