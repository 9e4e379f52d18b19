/*
 * Builds the startup log text about known devices, merged UIDs and priorities as a list of pieces
 * for the caller to join. devicesWhere splits the devices by direction, and each group is written
 * one line per device. Then each direction's devices are ranked by their priority field and
 * numbered from 1. Every uid and label passes through escapedForLog.
 */
#include "app/StartupSummary.h"

#include "store/Log.h"
#include "store/RealmUtils.h"

#include <algorithm>
#include <functional>

namespace {

template <typename T, typename Line>
QString joinedLines(const std::vector<T>& records, Line line)
{
    QStringList lines;
    // An empty list gives an empty string, so its heading is followed by nothing.
    for (const T& record : records) lines.append(line(record));
    return lines.join(QLatin1Char('\n'));
}

std::vector<AudioDevice> devicesWhere(const std::vector<AudioDevice>& devices,
                                      const std::function<bool(const AudioDevice&)>& keep)
{
    std::vector<AudioDevice> kept;
    // The kept devices stay in their input order.
    std::copy_if(devices.begin(), devices.end(), std::back_inserter(kept), keep);
    return kept;
}

QString priorityLines(const std::vector<AudioDevice>& devices, bool AudioDevice::*hasDirection,
                      std::int64_t AudioDevice::*priority,
                      QString (*line)(qsizetype, const AudioDevice&))
{
    // Member pointers let one function serve both directions: the flag picks the devices and the
    // priority field orders them.
    std::vector<AudioDevice> ranked = devicesWhere(devices, [hasDirection](const AudioDevice& d) { return d.*hasDirection; });
    RealmUtils::stableSortByPriority(ranked, priority);
    QStringList lines;
    // Positions count from 1 after sorting and are not the stored priority: a device with priority
    // 5 that ranks first reads "1." and "(inputPriority: 5)".
    for (std::size_t i = 0; i < ranked.size(); ++i) lines.append(line(qsizetype(i + 1), ranked[i]));
    return lines.join(QLatin1Char('\n'));
}

QString prioritySummaryLine(qsizetype position, const AudioDevice& device, const char* field, std::int64_t priority)
{
    // For example "\t2. uid: U; label: L; (outputPriority: 3)", with U and L escaped.
    return QStringLiteral("\t") + QString::number(position) + QStringLiteral(". uid: ") + escapedForLog(device.uid) +
           QStringLiteral("; label: ") + escapedForLog(device.label) + QStringLiteral("; (") + QLatin1String(field) +
           QStringLiteral(": ") + QString::number(priority) + QStringLiteral(")");
}

} // namespace

QString deviceSummaryLine(const AudioDevice& device)
{
    // The two tabs nest these lines under the group headings.
    return QStringLiteral("\t\t- uid: ") + escapedForLog(device.uid) + QStringLiteral("; label: ") + escapedForLog(device.label);
}

QString mergedUidSummaryLine(const MergedUidMapping& mapping)
{
    return QStringLiteral("\t- originalUid: ") + escapedForLog(mapping.originalUid) + QStringLiteral("; aliasUid: ") +
           escapedForLog(mapping.aliasUid);
}

QString inputPrioritySummaryLine(qsizetype position, const AudioDevice& device)
{
    return prioritySummaryLine(position, device, "inputPriority", device.inputPriority);
}

QString outputPrioritySummaryLine(qsizetype position, const AudioDevice& device)
{
    return prioritySummaryLine(position, device, "outputPriority", device.outputPriority);
}

QStringList startupSummaryItems(const std::vector<AudioDevice>& devices, std::vector<MergedUidMapping> mappings)
{
    // A device with neither input nor output falls into none of the three groups; a device with
    // both appears only under In&Out.
    const auto inputOnly = devicesWhere(devices, [](const AudioDevice& d) { return d.hasInput && !d.hasOutput; });
    const auto outputOnly = devicesWhere(devices, [](const AudioDevice& d) { return d.hasOutput && !d.hasInput; });
    const auto inAndOut = devicesWhere(devices, [](const AudioDevice& d) { return d.hasInput && d.hasOutput; });
    // The mappings arrive by value, so sorting them by originalUid leaves the caller's order
    // alone; the sort is stable, so equal originalUids keep their relative order.
    std::stable_sort(mappings.begin(), mappings.end(),
                     [](const MergedUidMapping& a, const MergedUidMapping& b) { return a.originalUid < b.originalUid; });

    // This returns thirteen pieces. The headings carry their own line breaks and the joined lines
    // end without one. The priority lists include every device with that direction, in-and-out
    // ones too.
    return {
        QStringLiteral("Existing devices:"),
        QStringLiteral("\n\t- Input:\n"),
        joinedLines(inputOnly, deviceSummaryLine),
        QStringLiteral("\n\t- Output:\n"),
        joinedLines(outputOnly, deviceSummaryLine),
        QStringLiteral("\n\t- In&Out:\n"),
        joinedLines(inAndOut, deviceSummaryLine),
        QStringLiteral("\n\nMerged UIDs:\n"),
        joinedLines(mappings, mergedUidSummaryLine),
        QStringLiteral("\n\nInput device priorities (lowest number = highest priority):\n"),
        priorityLines(devices, &AudioDevice::hasInput, &AudioDevice::inputPriority, inputPrioritySummaryLine),
        QStringLiteral("\n\nOutput device priorities (lowest number = highest priority):\n"),
        priorityLines(devices, &AudioDevice::hasOutput, &AudioDevice::outputPriority, outputPrioritySummaryLine),
    };
}
