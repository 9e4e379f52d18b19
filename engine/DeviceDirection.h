#pragma once
// The record fields that belong to one direction, so per-direction logic is written once.

#include "engine/DeviceTypes.h"
#include "store/Log.h"
#include "store/Records.h"

struct DeviceDirection {
    bool AudioDevice::*has;
    bool AudioDevice::*isVisible;
    std::int64_t AudioDevice::*priority;

    static const DeviceDirection& of(DeviceType type)
    {
        static constexpr DeviceDirection input{&AudioDevice::hasInput, &AudioDevice::isInputVisible,
                                               &AudioDevice::inputPriority};
        static constexpr DeviceDirection output{&AudioDevice::hasOutput, &AudioDevice::isOutputVisible,
                                                &AudioDevice::outputPriority};
        return type == DeviceType::input ? input : output;
    }
};

// " [alias: X]" when the device is connected under an alias, else empty; log texts append it.
inline QString aliasPart(const AudioDevice& device)
{
    return device.currentAliasUid ? QStringLiteral(" [alias: ") + escapedForLog(*device.currentAliasUid) + QLatin1Char(']') : QString();
}
