// The first step of an update cycle: bring the stored device records into step with the
// devices the hardware layer lists now.
#include "engine/AudioDeviceManager.h"

#include "engine/DeviceDirection.h"
#include "engine/DevicePriorities.h"
#include "engine/HardwareReads.h"
#include "store/Log.h"
#include "store/RealmUtils.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>

namespace {

const QString unknownName = QStringLiteral("unknown");

// Stored IDs are signed 32-bit; a device the records cannot hold is treated like ID 0.
bool isStorableId(AudioObjectID id)
{
    return id != kAudioObjectUnknown && id <= AudioObjectID(std::numeric_limits<std::int32_t>::max());
}

// Logged each time a device is found under an alias of its record, changed or not.
QString settingAliasLine()
{
    return QStringLiteral("🚨 SETTING device's currentAliasUid");
}

// One device's failed write is logged with this text and the cycle goes on with the next.
QString storeFailureText(const QString& uid)
{
    return QStringLiteral("⚠️ ERROR - failed to store device ") + escapedForLog(uid);
}

// The first count user-perceived characters of the text (all of it when shorter), so that a
// character made of several code units is never cut in half.
QString firstCharacters(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        end = next;
    }
    return text.left(end);
}

} // namespace

namespace {

// Keeps the cycle's copy of the records for the length of one reconciliation, however it ends.
class CycleScope {
public:
    explicit CycleScope(CycleRecords& records) : records_(records) { records_.begin(); }
    ~CycleScope() { records_.end(); }
    CycleScope(const CycleScope&) = delete;
    CycleScope& operator=(const CycleScope&) = delete;

private:
    CycleRecords& records_;
};

} // namespace

bool AudioDeviceManager::isCurrent(const AudioDevice& record, AudioObjectID id, const QString& uid, bool alive,
                                   bool hasInput, bool hasOutput)
{
    const bool aliasCurrent = uid == record.uid ? !record.currentAliasUid : record.currentAliasUid == uid;
    return std::int64_t(record.id) == std::int64_t(id) && record.isConnected == alive && aliasCurrent &&
           record.hasInput == hasInput && record.hasOutput == hasOutput;
}

std::vector<AudioDevice> AudioDeviceManager::connectedRecords() const
{
    return realm_.objectsWhere<AudioDevice>(QStringLiteral("isConnected"), true);
}

bool AudioDeviceManager::updateAvailableDevices(bool isInitialUpdate)
{
    const CycleScope scope(cycleRecords_);
    // The key lists are sets kept in a stable order: each key is handled once, even when two
    // records share an effective UID or the hardware lists a UID twice.
    // Read once: nothing is written before the stale IDs are released.
    const std::vector<AudioDevice> connected = connectedRecords();
    QStringList storedConnectedKeys;
    for (const AudioDevice& device : connected) storedConnectedKeys << device.effectiveUid();
    storedConnectedKeys.removeDuplicates();

    const std::optional<std::vector<ListedDevice>> listedIfReadable = listedDevices();
    const bool listReadable = listedIfReadable.has_value();
    // A list that cannot be read, or one read just after it could not be, tells of no departure.
    const bool departuresAllowed = departureGrace_.departuresAllowed(listReadable);
    const bool departures = !isInitialUpdate && departuresAllowed;
    const std::vector<ListedDevice> listed = listedIfReadable.value_or(std::vector<ListedDevice>{});
    CycleListing listing;
    for (const ListedDevice& device : listed) listing.listedUids.insert(device.uid);

    releaseIdsNamingOtherDevices(listed, connected);

    QStringList disconnectedKeys;
    for (const QString& key : storedConnectedKeys)
        if (!listing.listedUids.contains(key)) disconnectedKeys << key;
    // A departure is written at the end; nothing of it (a lock it clears) happens before it is
    // known that the cycle writes.
    if (departures && !disconnectedKeys.isEmpty()) aboutToWrite();
    if (departures) {
        disconnectPass(disconnectedKeys);
        // A device replugged under a new UID within one cycle may take the record it left.
        listing.departingKeys = QSet<QString>(disconnectedKeys.begin(), disconnectedKeys.end());
    } else if (isInitialUpdate && listReadable && !disconnectedKeys.isEmpty()) {
        // Left connected by the last run but missing now: departs once the grace is over,
        // unless it is listed by then.
        departureGrace_.missedAtStart();
    }

    const QSet<QString> storedKeySet(storedConnectedKeys.begin(), storedConnectedKeys.end());
    QStringList newKeys;
    for (const ListedDevice& device : listed)
        if (!storedKeySet.contains(device.uid)) newKeys << device.uid;
    newKeys.removeDuplicates();
    if (!newKeys.isEmpty()) logConnectedDevices(newKeys, listed);

    QStringList goneSinceListed;
    for (const ListedDevice& device : listed)
        if (!reconcileListedDevice(device, listing)) goneSinceListed << device.uid;

    if (departures) {
        // Devices that left while the cycle ran (a burst of departures) depart with the others
        // rather than being stored as present but not connected.
        QStringList departedLate;
        for (const QString& uid : goneSinceListed) {
            if (!storedKeySet.contains(uid) || disconnectedKeys.contains(uid)) continue;
            departedLate << uid;
            listing.listedUids.remove(uid);
        }
        departedLate.removeDuplicates();
        if (!departedLate.isEmpty()) aboutToWrite();
        disconnectPass(departedLate);
        disconnectedKeys << departedLate;
    }
    if (departures && !disconnectedKeys.isEmpty()) markDisconnected(disconnectedKeys, listing.listedUids);
    return listReadable;
}

std::optional<std::vector<AudioDeviceManager::ListedDevice>> AudioDeviceManager::listedDevices() const
{
    std::optional<FoundDevices> devices = enumerateDevicesIfListed();
    if (!devices) return std::nullopt;
    std::vector<ListedDevice> listed;
    for (auto& found : *devices) {
        if (!isStorableId(found->id)) continue;
        std::optional<QString> uid = found->uid();
        if (!uid || uid->isEmpty()) continue;
        listed.push_back({std::move(found), std::move(*uid)});
    }
    return listed;
}

void AudioDeviceManager::releaseIdsNamingOtherDevices(const std::vector<ListedDevice>& listed,
                                                      const std::vector<AudioDevice>& connected)
{
    QHash<AudioObjectID, QString> uidOfListedId;
    for (const ListedDevice& device : listed) uidOfListedId.insert(device.device->id, device.uid);
    std::vector<AudioDevice> stale = connected;
    std::erase_if(stale, [&](const AudioDevice& record) {
        const auto listedUid = uidOfListedId.constFind(AudioObjectID(record.id));
        return listedUid == uidOfListedId.constEnd() || *listedUid == record.effectiveUid();
    });
    if (stale.empty()) return;
    aboutToWrite();
    // A record still marked connected from an earlier run may carry an ID the layer now gives
    // another device; it keeps its connection flag until the disconnect pass, but not the ID.
    writeOrLog(QStringLiteral("⚠️ ERROR - failed to release stale device ids"), [&] {
        for (AudioDevice& record : stale) {
            cycleLog_.claim(QStringLiteral("🆔 id ") + QString::number(record.id) + QStringLiteral(" of ") +
                            escapedForLog(record.label) + QStringLiteral(" (uid: ") + escapedForLog(record.effectiveUid()) +
                            QStringLiteral(") now names another device"));
            record.id = 0;
            realm_.update(record);
            cycleRecords_.committed(record);
        }
    });
}

void AudioDeviceManager::disconnectPass(const QStringList& disconnectedKeys)
{
    for (const QString& key : disconnectedKeys) {
        const std::optional<AudioDevice> record = deviceForUid(key);
        cycleLog_.note(QStringLiteral("[⭕ DISCONNECTED] ") + escapedForLog(record ? record->label : unknownName) +
                       QStringLiteral(" (uid: ") + escapedForLog(key) + (record ? aliasPart(*record) : QString()) +
                       QStringLiteral(");"));
        clearLockOfDepartedDevice(DeviceType::input, key);
        clearLockOfDepartedDevice(DeviceType::output, key);
    }
}

void AudioDeviceManager::clearLockOfDepartedDevice(DeviceType type, const QString& key)
{
    if (lockedUid(type) != key) return;
    cycleLog_.note(QStringLiteral("🔓 Clearing ") + deviceTypeName(type) +
                   QStringLiteral(" lock - locked device disconnected"));
    unlockDevice(type);
}

void AudioDeviceManager::logConnectedDevices(const QStringList& newKeys, const std::vector<ListedDevice>& listed) const
{
    QHash<QString, const FoundDevice*> foundByUid;
    for (const ListedDevice& device : listed) foundByUid.insert(device.uid, device.device.get());

    // One read for all the look-ups: a burst of new devices takes the file's read lock once.
    realm_.read([&] {
        for (const QString& key : newKeys) {
            const std::optional<AudioDevice> record = deviceForUid(key);
            QString name = unknownName;
            if (record)
                name = record->label;
            else if (const FoundDevice* found = foundByUid.value(key))
                name = found->name().value_or(unknownName);
            cycleLog_.note(QStringLiteral("[🟢 CONNECTED] ") + escapedForLog(name) + QStringLiteral(" uid: ") +
                           escapedForLog(key) + (record ? aliasPart(*record) : QString()) + QStringLiteral(";"));
        }
    });
}

bool AudioDeviceManager::reconcileListedDevice(const ListedDevice& listed, const CycleListing& listing)
{
    const FoundDevice& found = *listed.device;
    const QString& uid = listed.uid;
    // Read once for the whole device. A device the layer no longer knows has left since the
    // list was read: nothing is stored of it.
    const std::optional<bool> isAlive = hardware::readIsAlive(found.id);
    if (!isAlive) return false;
    const bool alive = *isAlive;

    if (std::optional<AudioDevice> record = deviceForUid(uid)) {
        retryLog_.logRoutine(QStringLiteral("INFO: Device found. Label: ") + escapedForLog(record->label) +
                             QStringLiteral("; {db|found} uid: {") + escapedForLog(record->uid) + QLatin1Char('|') +
                             escapedForLog(uid) + QStringLiteral("}; id: {") + QString::number(record->id) +
                             QLatin1Char('|') + QString::number(found.id) + QLatin1Char('}'));
        const bool hasInput = found.hasInput();
        const bool hasOutput = found.hasOutput();
        // Most cycles find a device as they left it: then nothing is written.
        if (isCurrent(*record, found.id, uid, alive, hasInput, hasOutput)) {
            if (uid != record->uid) cycleLog_.note(settingAliasLine());
            return true;
        }
        aboutToWrite();
        AudioDevice refreshed = std::move(*record);
        if (writeOrLog(storeFailureText(uid), [&] { refreshKnownDevice(found, uid, alive, refreshed); }))
            cycleRecords_.committed(refreshed);
        else
            cycleRecords_.forget();
        return true;
    }

    if (std::optional<AudioDevice> candidate = findMergeCandidate(found, listing)) {
        aboutToWrite();
        AudioDevice merged = *candidate;
        if (writeOrLog(storeFailureText(uid), [&] { mergeNewUid(found, uid, alive, merged); })) {
            cycleRecords_.committed(merged);
            cycleLog_.claim(QStringLiteral("⚠️ Merged new UID ") + escapedForLog(uid) +
                            QStringLiteral(" with existing device '") + escapedForLog(candidate->label) +
                            QStringLiteral("' (original UID: ") + escapedForLog(candidate->uid) + QLatin1Char(')'));
        } else {
            cycleRecords_.forget();
        }
        return true;
    }

    aboutToWrite();
    const AudioDevice device = makeNewDevice(found, uid, alive);
    cycleLog_.note(QStringLiteral("New device found. Label: ") + escapedForLog(device.label) + QStringLiteral("; uid: ") +
                   escapedForLog(device.uid) + QStringLiteral("; id: ") + QString::number(device.id));
    std::vector<AudioDevice> written;
    if (writeOrLog(storeFailureText(uid), [&] { written = storeNewDevice(device); })) {
        for (const AudioDevice& record : written) cycleRecords_.committed(record);
    } else {
        cycleRecords_.forget();
    }
    return true;
}

void AudioDeviceManager::refreshKnownDevice(const FoundDevice& found, const QString& uid, bool alive, AudioDevice& record)
{
    if (std::int64_t(record.id) != std::int64_t(found.id)) {
        cycleLog_.claim(QStringLiteral("🆔 update available devices: updating device's id from ") +
                        QString::number(record.id) + QStringLiteral(" to ") + QString::number(found.id));
        record.id = std::int32_t(found.id);
    }
    if (record.isConnected != alive) record.isConnected = alive;
    if (uid != record.uid) {
        cycleLog_.note(settingAliasLine());
        record.currentAliasUid = uid;
    } else {
        // Listed under its own UID: an alias left from an earlier connection (kept over a
        // restart, whose first cycle marks nothing disconnected) no longer says how it is
        // connected, and would make a later cycle take the device for departed.
        record.currentAliasUid.reset();
    }
    const QList<DeviceType> gained = followDirections(found, record);
    realm_.update(record);
    for (DeviceType type : gained) renumberDirection(type, record.uid);
}

QList<DeviceType> AudioDeviceManager::followDirections(const FoundDevice& found, AudioDevice& record) const
{
    // A card's directions change with its profile. A direction the device lacks now is not
    // offered or chosen, but keeps its rank for when it returns; one it has for the first
    // time is ranked as a new device's would be.
    QList<DeviceType> gained;
    for (DeviceType type : {DeviceType::input, DeviceType::output}) {
        const DeviceDirection& direction = DeviceDirection::of(type);
        const bool hasNow = type == DeviceType::input ? found.hasInput() : found.hasOutput();
        if (record.*direction.has == hasNow) continue;
        record.*direction.has = hasNow;
        cycleLog_.claim(QStringLiteral("🔀 ") + escapedForLog(record.label) + QStringLiteral(" (uid: ") +
                        escapedForLog(record.uid) + QStringLiteral(") ") +
                        (hasNow ? QStringLiteral("now has ") : QStringLiteral("no longer has ")) + deviceTypeName(type));
        if (!hasNow) continue;
        if (record.*direction.priority == kNoPriority) {
            record.*direction.priority = priorities::newDevicePriority(audioDevices_.toVector(), record, type, noteLine());
            record.*direction.isVisible = true;
        }
        gained << type;
    }
    return gained;
}
std::optional<AudioDevice> AudioDeviceManager::findMergeCandidate(const FoundDevice& found) const
{
    CycleListing listing;
    for (const auto& device : enumerateDevices())
        if (const std::optional<QString> uid = device->uid()) listing.listedUids.insert(*uid);
    return findMergeCandidate(found, listing);
}

std::optional<AudioDevice> AudioDeviceManager::findMergeCandidate(const FoundDevice& found, const CycleListing& listing) const
{
    const QString name = found.name().value_or(unknownName);
    const std::optional<QString> uid = found.uid();
    std::vector<AudioDevice> candidates = cycleRecords_.all();
    std::erase_if(candidates, [&](const AudioDevice& record) { return !isMergeCandidate(record, name, found, listing); });
    RealmUtils::stableSortByUidLength(candidates);

    const QString prefix = firstCharacters(uid.value_or(QString()), MERGE_UID_PREFIX_THRESHOLD);
    const auto match = std::find_if(candidates.begin(), candidates.end(), [&](const AudioDevice& record) {
        return firstCharacters(record.uid, MERGE_UID_PREFIX_THRESHOLD) == prefix && !isListedNow(record, listing);
    });
    if (match == candidates.end()) return std::nullopt;
    return *match;
}

bool AudioDeviceManager::isMergeCandidate(const AudioDevice& record, const QString& foundName, const FoundDevice& found,
                                          const CycleListing& listing)
{
    // A record whose device departs in this very cycle is free: its departure is recorded
    // only at the cycle's end. Cheap tests first: the capabilities are live hardware reads.
    const bool free = !record.isConnected || listing.departingKeys.contains(record.effectiveUid());
    return free && record.label == foundName && record.hasInput == found.hasInput() && record.hasOutput == found.hasOutput();
}

bool AudioDeviceManager::isListedNow(const AudioDevice& record, const CycleListing& listing) const
{
    // Two identical devices present together (the same model twice) are two devices.
    if (listing.listedUids.contains(record.uid)) return true;
    const std::vector<MergedUidMapping> aliases =
        realm_.objectsWhere<MergedUidMapping>(QStringLiteral("originalUid"), record.uid);
    return std::any_of(aliases.begin(), aliases.end(),
                       [&](const MergedUidMapping& alias) { return listing.listedUids.contains(alias.aliasUid); });
}

void AudioDeviceManager::mergeNewUid(const FoundDevice& found, const QString& uid, bool alive, AudioDevice& candidate)
{
    MergedUidMapping mapping;
    mapping.aliasUid = uid;
    mapping.originalUid = candidate.uid;
    // An alias record can only remain for this UID if the device it named is gone; reuse it.
    if (realm_.object<MergedUidMapping>(uid))
        realm_.update(mapping);
    else
        realm_.add(mapping);

    candidate.isConnected = alive;
    candidate.id = std::int32_t(found.id);
    candidate.currentAliasUid = uid;
    realm_.update(candidate);
}

AudioDevice AudioDeviceManager::makeNewDevice(const FoundDevice& found, const QString& uid, bool alive)
{
    // Each capability is read once: a live read each, and the record must agree with itself.
    const bool hasInput = found.hasInput();
    const bool hasOutput = found.hasOutput();
    AudioDevice device;
    device.uid = uid;
    device.id = std::int32_t(found.id);
    device.isInputVisible = hasInput;
    device.isOutputVisible = hasOutput;
    device.isConnected = alive;
    device.label = found.name().value_or(unknownName);
    device.hasInput = hasInput;
    device.hasOutput = hasOutput;

    const std::vector<AudioDevice>& stored = cycleRecords_.all();
    device.inputPriority = priorities::newDevicePriority(stored, device, DeviceType::input, noteLine());
    device.outputPriority = priorities::newDevicePriority(stored, device, DeviceType::output, noteLine());
    return device;
}

std::vector<AudioDevice> AudioDeviceManager::storeNewDevice(const AudioDevice& device)
{
    // The renumbering is worked out on the cycle's copy of the records, and only the records
    // whose number it changes are written: the stored result is that of writing them all,
    // and a device that ranks last costs one insert instead of a write of every record.
    const std::vector<AudioDevice>& stored = cycleRecords_.all();
    std::vector<AudioDevice> records;
    records.reserve(stored.size() + 1); // one copy of the records, not a second on growing
    records.insert(records.end(), stored.begin(), stored.end());
    records.push_back(device);
    std::vector<bool> changed(records.size(), false);
    for (DeviceType type : {DeviceType::input, DeviceType::output}) {
        const DeviceDirection& direction = DeviceDirection::of(type);
        std::vector<std::size_t> ranked;
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].*direction.has) ranked.push_back(i);
        priorities::sortByPriorityNewFirst(records, ranked, device.uid, type);
        std::int64_t position = 0;
        for (std::size_t i : ranked) {
            AudioDevice& record = records[i];
            if (record.*direction.priority != position) {
                record.*direction.priority = position;
                changed[i] = true;
            }
            ++position;
        }
    }

    std::vector<AudioDevice> written{records.back()};
    realm_.add(records.back());
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
        if (!changed[i]) continue;
        realm_.update(records[i]);
        written.push_back(records[i]);
    }
    cycleLog_.claim(QStringLiteral("New device stored. uid: ") + escapedForLog(device.uid));
    return written;
}

void AudioDeviceManager::renumberDirection(DeviceType type, const QString& newUid)
{
    const DeviceDirection& direction = DeviceDirection::of(type);
    std::vector<AudioDevice> records = audioDevices_.toVector();
    std::vector<std::size_t> ranked;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].*direction.has) ranked.push_back(i);
    priorities::sortByPriorityNewFirst(records, ranked, newUid, type);
    std::int64_t position = 0;
    for (std::size_t i : ranked) {
        AudioDevice& record = records[i];
        record.*direction.priority = position++;
        realm_.update(record);
    }
    // Rare (a direction a device gains): the cycle's copy is read again rather than patched.
    cycleRecords_.forget();
}

void AudioDeviceManager::markDisconnected(const QStringList& keys, const QSet<QString>& foundUids)
{
    writeOrLog(QStringLiteral("⚠️ ERROR - failed to mark devices disconnected"), [&] {
        for (const QString& key : keys) {
            std::optional<AudioDevice> record = deviceForUid(key);
            if (!record) continue;
            // The found pass may have refreshed the record under another listed UID in this
            // cycle (its own, or another alias): then the device is still here.
            if (foundUids.contains(record->effectiveUid())) continue;
            cycleLog_.claim(QStringLiteral("🚨 DELETING device's currentAliasUid and id ") + QString::number(record->id) +
                QStringLiteral(" for ") + escapedForLog(record->label) + QStringLiteral(" (uid: ") + escapedForLog(key) + aliasPart(*record) +
                QLatin1Char(')'));
            record->isConnected = false;
            record->id = 0;
            record->currentAliasUid.reset();
            realm_.update(*record);
        }
    });
}
