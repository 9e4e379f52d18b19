#pragma once
// How a newly seen device is ranked: the priority it starts from in one direction, and the
// order in which a direction is renumbered with it.

#include "engine/DeviceTypes.h"
#include "store/Records.h"

#include <functional>
#include <vector>

namespace priorities {

// The starting priority of a new device in one direction: the largest value when it lacks
// the direction; else that of the first stored device of the same name having it; else one
// past the largest priority visible there (0 when nothing is visible). Logs its lines.
std::int64_t newDevicePriority(const std::vector<AudioDevice>& stored, const AudioDevice& device, DeviceType type,
                               const std::function<void(const QString&)>& logLine);

// Orders the positions `ranked` into `devices` ascending by the direction's priority, the new
// device first among equals, others stable; the devices themselves stay where they are.
void sortByPriorityNewFirst(const std::vector<AudioDevice>& devices, std::vector<std::size_t>& ranked,
                            const QString& newUid, DeviceType type);

} // namespace priorities
