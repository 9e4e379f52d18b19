// What the user asks of the engine: lock a device as a direction's default, hide a device
// from one direction's list, and forget devices with their aliases.
#include "engine/AudioDeviceManager.h"

#include "engine/DeviceDirection.h"
#include "store/HeldWrites.h"
#include "store/Log.h"
#include "store/RealmUtils.h"

OSStatus AudioDeviceManager::lockDevice(DeviceType type, AudioObjectID id)
{
    log(QStringLiteral("🔒 MANUAL LOCK"));

    std::optional<AudioDevice> record = deviceForId(id);
    if (!record) {
        log(QStringLiteral("⚠️ WARNING - couldn't find device by id ") + QString::number(id) +
            QStringLiteral(". Refreshing device state and retrying..."));
        scheduleUpdateState();
        record = deviceForId(id);
        if (!record) {
            log(QStringLiteral("⚠️ ERROR - still couldn't find device by id ") + QString::number(id) +
                QStringLiteral(" after refresh"));
            log(QStringLiteral("Lock NOT updated"));
            return 1;
        }
    }

    if (record->id == 0) {
        log(QStringLiteral("⚠️ WARNING - selected device id is kAudioObjectUnknown. Will try to update devices to autofix it"));
        scheduleUpdateState();
        return noErr;
    }

    const std::optional<QString> previousLock = lockedUid(type);
    setLockedUid(type, record->uid);
    const QString direction = deviceTypeName(type);
    log(QStringLiteral("Locked ") + direction + QStringLiteral(" device: ") + escapedForLog(record->label) + QStringLiteral(" (uid: ") +
        escapedForLog(record->uid) + aliasPart(*record) + QLatin1Char(')'));

    const QString uid = record->uid;
    // The current default is published once the write settles: before, it is still the old
    // device, which would be drawn as the locked one meanwhile.
    return setDefaultDevice(
        type, id, DeviceSelectionReason::locked, [this, type, previousLock, uid](OSStatus status, bool) {
            // A lock the user has changed since the write was sent is theirs now.
            if (status != noErr && lockedUid(type) == uid) {
                log(QStringLiteral("⚠️ Failed to switch ") + deviceTypeName(type) +
                    QStringLiteral(" device, reverting lock"));
                setLockedUid(type, previousLock);
                // A server that did not answer refused nothing: the device stays selectable.
                if (status != kAudioHardwareNotRunningError) {
                    unselectableDeviceUids_.insert(uid);
                    emit unselectableDeviceUidsChanged();
                }
            }
            refreshUiSelected(type);
        });
}

void AudioDeviceManager::hideDevice(DeviceType type, const QString& uid)
{
    const std::optional<AudioDevice> record = deviceForUid(uid);
    if (!record) {
        log(QStringLiteral("⚠️ WARNING - couldn't find device by uid ") + escapedForLog(uid) + QStringLiteral(" to hide"));
        return;
    }

    // Kept until written while another program holds the database.
    realm_.heldWrites().write({
        .block =
            [this, type, uid, storedUid = record->uid] {
                std::optional<AudioDevice> live = realm_.object<AudioDevice>(storedUid);
                if (!live) return;
                (*live).*DeviceDirection::of(type).isVisible = false;
                realm_.update(*live);
                log(QStringLiteral("👁️ Hidden ") + deviceTypeName(type) + QStringLiteral(" device: ") +
                    escapedForLog(live->label) + QStringLiteral(" (uid: ") + escapedForLog(uid) + QLatin1Char(')'));
            },
        .failed =
            [uid](const RealmError& error) {
                log(QStringLiteral("⚠️ ERROR - failed to hide device ") + escapedForLog(uid) + QStringLiteral(": ") +
                    error.localizedDescription());
            },
        .written = {},
    });
}

void AudioDeviceManager::forgetDevices(const QStringList& uids)
{
    QStringList quoted;
    for (const QString& uid : uids) quoted << QLatin1Char('"') + escapedForLog(uid) + QLatin1Char('"');
    log(QStringLiteral("Forgetting devices: [") + quoted.join(QStringLiteral(", ")) + QLatin1Char(']'));

    realm_.write([&] {
        for (const QString& uid : uids) {
            const std::optional<AudioDevice> device = realm_.object<AudioDevice>(uid);
            if (!device) continue;
            for (const MergedUidMapping& mapping : realm_.objects<MergedUidMapping>()) {
                if (mapping.originalUid != uid) continue;
                log(QStringLiteral("Deleting MergedUidMapping: alias ") + escapedForLog(mapping.aliasUid) +
                    QStringLiteral(" -> original ") + escapedForLog(mapping.originalUid));
                realm_.remove(mapping);
            }
            realm_.remove(*device);
        }
        RealmUtils::renumberPrioritiesAfterForgetting(realm_);
    }, Durability::full);
    scheduleUpdateState();
}
