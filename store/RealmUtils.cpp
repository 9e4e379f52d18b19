/*
 * Merges audio devices recorded more than once under different UIDs. Devices with the same label
 * and the same input and output flags form a group, and the member whose UID has the fewest
 * characters stays as the original. Every other member becomes an alias: it gets an
 * alias-to-original mapping and is deleted along with every combo that prefers it. All of this is
 * gathered first and then applied in one write transaction. Afterwards each direction's priorities
 * are renumbered 0..n-1 in their previous order, and every failure is logged, never passed on.
 */
#include "store/RealmUtils.h"

#include "store/Log.h"
#include "store/RealmService.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// Member pointers let one renumbering loop serve both inputs and outputs.
struct Direction {
    bool AudioDevice::*has;
    std::int64_t AudioDevice::*priority;
    const char* header;
};

const Direction kDirections[] = {
    {&AudioDevice::hasInput, &AudioDevice::inputPriority, "Updating input device priorities after forgetting devices:\n"},
    {&AudioDevice::hasOutput, &AudioDevice::outputPriority,
     "Updating output device priorities after forgetting devices:\n"},
};

// The number of user-perceived characters, so that a UID with combining marks or emoji is
// as long as it looks.
qsizetype characterCount(const QString& text)
{
    // The finder starts at position 0, and each step to the next boundary counts one grapheme
    // until it returns -1 at the end. For "e" followed by a combining accent the only step reaches
    // 2, so the count is 1. An empty text counts 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

bool isDuplicate(const AudioDevice& a, const AudioDevice& b)
{
    // The UID test keeps a device from matching itself.
    return a.label == b.label && a.hasInput == b.hasInput && a.hasOutput == b.hasOutput && a.uid != b.uid;
}

std::vector<AudioDevice> findDuplicateDevices(const AudioDevice& device, const std::vector<AudioDevice>& devices,
                                              const QSet<QString>& processed)
{
    std::vector<AudioDevice> duplicates;
    for (const AudioDevice& other : devices)
        if (isDuplicate(device, other) && !processed.contains(other.uid)) duplicates.push_back(other);
    return duplicates;
}

bool namesAny(const Combo& combo, const QStringList& uids)
{
    return (combo.preferredInputUid && uids.contains(*combo.preferredInputUid)) ||
           (combo.preferredOutputUid && uids.contains(*combo.preferredOutputUid));
}

// The five items of one group's log entry, which the log joins with single spaces.
QStringList groupEntry(const std::vector<AudioDevice>& group, const QStringList& aliasUids,
                       const QStringList& comboUuids)
{
    const QString indent = QStringLiteral("\n\t\t- ");
    const auto escapedLines = [&indent](const QStringList& texts) {
        QStringList escaped;
        for (const QString& text : texts) escaped << escapedForLog(text);
        return escaped.join(indent);
    };
    // The fifth item is empty when no combo names an alias.
    return {
        QStringLiteral("Found ") + QString::number(group.size()) + QStringLiteral(" duplicate devices for '") +
            escapedForLog(group.front().label) + QStringLiteral("':"),
        QStringLiteral("\n\t- Original: ") + escapedForLog(group.front().uid),
        QStringLiteral("\n\t- Aliases:"),
        indent + escapedLines(aliasUids),
        comboUuids.isEmpty() ? QString() : QStringLiteral("\n\t- Combos:") + indent + escapedLines(comboUuids),
    };
}

struct DuplicateMerge {
    // Each alias appears once here and once in aliasedDevices.
    std::vector<std::pair<QString, QString>> pairs; // (alias uid, original uid)
    std::vector<AudioDevice> aliasedDevices;
    std::vector<Combo> combosToDelete;

    bool isEmpty() const { return pairs.empty() && aliasedDevices.empty() && combosToDelete.empty(); }
};

// Runs inside realm.write. The renumbering comes last, because the deleted devices leave gaps in
// the priority sequences.
void applyDuplicateMerge(Realm& realm, const DuplicateMerge& merge)
{
    for (const auto& [aliasUid, originalUid] : merge.pairs) {
        MergedUidMapping mapping;
        mapping.aliasUid = aliasUid;
        mapping.originalUid = originalUid;
        realm.add(mapping);
    }
    for (const Combo& combo : merge.combosToDelete) {
        log(QStringLiteral("Deleting combo ") + escapedForLog(combo.uuid) + QStringLiteral(" that references aliased device"));
        realm.remove(combo);
    }
    for (const AudioDevice& device : merge.aliasedDevices) {
        log(QStringLiteral("Deleting aliased device: ") + escapedForLog(device.uid));
        realm.remove(device);
    }
    RealmUtils::renumberPrioritiesAfterForgetting(realm);
}

} // namespace

QString RealmUtils::priorityChangeLine(std::size_t position, const AudioDevice& device, std::int64_t AudioDevice::*priority)
{
    // Gives, for example, "  0. 'Mic [uid: abc]' (prev 3)"; the position is counted from 0 and the
    // value shown is the one before renumbering.
    return QStringLiteral("  ") + QString::number(position) + QStringLiteral(". '") + escapedForLog(device.label) +
           QStringLiteral(" [uid: ") + escapedForLog(device.uid) + QStringLiteral("]' (prev ") + QString::number(device.*priority) +
           QLatin1Char(')');
}

void RealmUtils::stableSortByPriority(std::vector<AudioDevice>& devices, std::int64_t AudioDevice::*priority)
{
    // Being stable, devices with equal priority keep the order in which the realm returned them.
    std::stable_sort(devices.begin(), devices.end(),
                     [priority](const AudioDevice& a, const AudioDevice& b) { return a.*priority < b.*priority; });
}

void RealmUtils::stableSortByUidLength(std::vector<AudioDevice>& devices)
{
    std::stable_sort(devices.begin(), devices.end(), [](const AudioDevice& a, const AudioDevice& b) {
        // The count is worked out again on every comparison. On a tie the earlier device wins,
        // which in a group is the device the search started from.
        return characterCount(a.uid) < characterCount(b.uid);
    });
}

void RealmUtils::renumberPrioritiesAfterForgetting(Realm& realm)
{
    for (const Direction& direction : kDirections) {
        // Only devices that have this direction are renumbered. For example, priorities 2, 5, 9
        // become 0, 1, 2, and the log line lists the old values first.
        std::vector<AudioDevice> devices = realm.objects<AudioDevice>();
        std::erase_if(devices, [&](const AudioDevice& d) { return !(d.*direction.has); });
        stableSortByPriority(devices, direction.priority);

        QStringList lines;
        for (std::size_t position = 0; position < devices.size(); ++position)
            lines << priorityChangeLine(position, devices[position], direction.priority);
        log(QString::fromLatin1(direction.header) + lines.join(QLatin1Char('\n')));

        for (std::size_t position = 0; position < devices.size(); ++position) {
            devices[position].*direction.priority = std::int64_t(position);
            realm.update(devices[position]);
        }
    }
}

void RealmUtils::cleanupDuplicateDevices() { cleanupDuplicateDevices(RealmService::shared().realm()); }

void RealmUtils::cleanupDuplicateDevices(Realm& realm)
{
    try {
        log("INFO: Cleaning up duplicate devices");
        const std::vector<AudioDevice> devices = realm.objects<AudioDevice>();
        QSet<QString> processed;
        QSet<QString> collectedCombos;
        DuplicateMerge merge;

        for (const AudioDevice& device : devices) {
            // An alias met later in the outer loop was already grouped and is skipped here.
            if (processed.contains(device.uid)) continue;
            const std::vector<AudioDevice> duplicates = findDuplicateDevices(device, devices, processed);
            if (duplicates.empty()) {
                processed.insert(device.uid);
                continue;
            }
            std::vector<AudioDevice> group{device};
            group.insert(group.end(), duplicates.begin(), duplicates.end());
            stableSortByUidLength(group);
            // A reference into group, which is not changed after this point.
            const AudioDevice& original = group.front();

            QStringList aliasUids;
            for (auto alias = group.begin() + 1; alias != group.end(); ++alias) {
                aliasUids << alias->uid;
                merge.pairs.emplace_back(alias->uid, original.uid);
                merge.aliasedDevices.push_back(*alias);
            }
            // A combo naming aliases of two groups is listed under both but deleted once.
            QStringList comboUuids;
            // Combos are read from the realm again for each group; deletion waits for the write
            // below, so every group sees them all.
            for (const Combo& combo : realm.objects<Combo>()) {
                if (!namesAny(combo, aliasUids)) continue;
                comboUuids << combo.uuid;
                if (!collectedCombos.contains(combo.uuid)) {
                    collectedCombos.insert(combo.uuid);
                    merge.combosToDelete.push_back(combo);
                }
            }
            logItems(groupEntry(group, aliasUids, comboUuids));
            for (const AudioDevice& member : group) processed.insert(member.uid);
        }

        // Nothing to merge means no write transaction; the completion line still follows, with
        // both counts at 0.
        if (!merge.isEmpty()) {
            try {
                realm.write([&] { applyDuplicateMerge(realm, merge); });
            } catch (const RealmError& error) {
                log(QStringLiteral("Failed to cleanup duplicate devices: ") + error.localizedDescription());
                // A failed write skips the completion line.
                return;
            }
        }
        log(QStringLiteral("Duplicate device cleanup completed: merged %1 duplicate devices, deleted %2 combos")
                .arg(merge.pairs.size())
                .arg(merge.combosToDelete.size()));
    } catch (const std::exception& error) {
        log(QStringLiteral("Failed to cleanup duplicate devices: ") + QString::fromUtf8(error.what()));
    }
}
