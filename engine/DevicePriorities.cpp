/*
 * Ranks a newly seen device within one direction (input or output) and orders a direction's
 * records for renumbering. Every function takes the direction's `has`, `priority` and `isVisible`
 * fields through the member pointers that `DeviceDirection::of(type)` returns, so one body serves
 * both directions. `newDevicePriority` wraps `firstPriority` and logs the starting value.
 * `sortByPriorityNewFirst` then lets a caller renumber positions 0, 1, 2… from that start.
 */
#include "engine/DevicePriorities.h"

#include "engine/DeviceDirection.h"
#include "store/Log.h"

#include <algorithm>
#include <limits>

namespace priorities {
namespace {

std::int64_t firstPriority(const std::vector<AudioDevice>& stored, const AudioDevice& device, DeviceType type,
                           const std::function<void(const QString&)>& logLine)
{
    const DeviceDirection& direction = DeviceDirection::of(type);
    // A device without this direction gets `kNoPriority`; `followDirections` checks for it to rank
    // the direction later.
    if (!(device.*direction.has)) return kNoPriority;

    // Only the first record with the same label and this direction counts, and the new device
    // takes its rank as is.
    const auto sameName = std::find_if(stored.begin(), stored.end(), [&](const AudioDevice& record) {
        return record.label == device.label && record.*direction.has;
    });
    if (sameName != stored.end()) {
        logLine(QStringLiteral("New device '") + escapedForLog(device.label) + QStringLiteral("' [⚠️ matching existing device]"));
        return (*sameName).*direction.priority;
    }

    std::optional<std::int64_t> largest;
    // Only visible records count. For example, visible priorities 0 and 3 plus a hidden 7 give 4.
    for (const AudioDevice& record : stored)
        if (record.*direction.isVisible) largest = std::max(largest.value_or(record.*direction.priority), record.*direction.priority);
    if (!largest) return 0;
    // Saturate: a visible record already at the largest value must not overflow the count.
    return *largest == std::numeric_limits<std::int64_t>::max() ? *largest : *largest + 1;
}

} // namespace

std::int64_t newDevicePriority(const std::vector<AudioDevice>& stored, const AudioDevice& device, DeviceType type,
                               const std::function<void(const QString&)>& logLine)
{
    const std::int64_t priority = firstPriority(stored, device, type, logLine);
    // Only the input line starts with the new-device mark. Any name-match line from
    // `firstPriority` is logged before it.
    const QString lead = type == DeviceType::input ? QStringLiteral("🆕 New device '") : QStringLiteral("New device '");
    logLine(lead + escapedForLog(device.label) + QStringLiteral("' ") + deviceTypeName(type) + QStringLiteral(" priority set to ") +
        QString::number(priority) + QStringLiteral(" before normalizing"));
    return priority;
}

void sortByPriorityNewFirst(const std::vector<AudioDevice>& devices, std::vector<std::size_t>& ranked,
                            const QString& newUid, DeviceType type)
{
    const auto priority = DeviceDirection::of(type).priority;
    std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t left, std::size_t right) {
        const AudioDevice& a = devices[left];
        const AudioDevice& b = devices[right];
        // Equal priorities put the new UID first; `stable_sort` keeps all other ties in their
        // given order. For example, B=0, A=1 and New=1 give B, New, A.
        if (a.*priority != b.*priority) return a.*priority < b.*priority;
        return a.uid == newUid && b.uid != newUid;
    });
}

} // namespace priorities
