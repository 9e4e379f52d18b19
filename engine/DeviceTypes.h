#pragma once
#include <QMetaType>
#include <QString>

enum class DeviceType { input = 0, output = 1 };
enum class DeviceSelectionReason { devicePriority = 0, locked = 1 };

// "input" or "output", as log texts write a direction.
inline QString deviceTypeName(DeviceType type)
{
    return type == DeviceType::input ? QStringLiteral("input") : QStringLiteral("output");
}

Q_DECLARE_METATYPE(DeviceType)
Q_DECLARE_METATYPE(DeviceSelectionReason)
