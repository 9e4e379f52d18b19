// What the user asks of the engine: lock a device as a direction's default, hide a device
// from one direction's list, and forget devices with their aliases.
#include "engine/AudioDeviceManager.h"

#include "engine/DeviceDirection.h"
#include "store/Log.h"
#include "store/WriteQueue.h"

#include <QPointer>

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
            // A lock the user has changed since the write was sent is theirs now; one still
            // its own goes with a write that did not apply, whatever kept it from applying.
            if (status != noErr && lockedUid(type) == uid) {
                log(QStringLiteral("⚠️ Failed to switch ") + deviceTypeName(type) +
                    QStringLiteral(" device, reverting lock"));
                setLockedUid(type, previousLock);
                // Only a refusal says the device cannot be the default: it stays selectable
                // otherwise.
                if (wasRefused(status)) {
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

    // Waits in the queue while another program holds the database; said once it is stored.
    WriteQueue& queue = realm_.writeQueue();
    queue.write(WriteQueue::UserWrite{
        .change = UserChange::visibility(type == DeviceType::input, record->uid, false),
        .written =
            [type, uid, label = record->label] {
                log(QStringLiteral("👁️ Hidden ") + deviceTypeName(type) + QStringLiteral(" device: ") +
                    escapedForLog(label) + QStringLiteral(" (uid: ") + escapedForLog(uid) + QLatin1Char(')'));
            },
        .failed =
            [&queue, uid](const RealmError& error, bool startsStreak) {
                log(QStringLiteral("⚠️ ERROR - failed to hide device ") + escapedForLog(uid) + QStringLiteral(": ") +
                    error.localizedDescription());
                if (startsStreak)
                    queue.tellUser(QObject::tr("The device could not be hidden"),
                                   QObject::tr("%1\n\nThe list shows what is stored.").arg(error.localizedDescription()));
            },
    });
}

bool AudioDeviceManager::forgetDevices(const QStringList& uids)
{
    QStringList quoted;
    for (const QString& uid : uids) quoted << QLatin1Char('"') + escapedForLog(uid) + QLatin1Char('"');
    const QString printedUids = QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
    log(QStringLiteral("Forgetting devices: ") + printedUids);

    // In order behind any held write. A failure now reaches the caller; one after a wait, when
    // the caller has long returned, is logged and told here.
    WriteQueue& queue = realm_.writeQueue();
    std::optional<RealmError> failedNow;
    const auto waiting = std::make_shared<bool>(false);
    const WriteQueue::Outcome outcome = queue.write(WriteQueue::UserWrite{
        .change = UserChange::forget(uids),
        .written =
            [self = QPointer<AudioDeviceManager>(this), waiting, printedUids] {
                // One that waited is said here: its caller could not tell it had been stored.
                if (*waiting) log(QStringLiteral("[Forget] Deleted devices: ") + printedUids);
                if (self) self->scheduleUpdateState();
            },
        .failed =
            [&queue, &failedNow, waiting](const RealmError& error, bool) {
                if (!*waiting) {
                    failedNow = error;
                    return;
                }
                log(QStringLiteral("[Forget] Error deleting devices: RealmError(\"") + error.localizedDescription() +
                    QStringLiteral("\")"));
                queue.tellUser(QObject::tr("Error"),
                               QObject::tr("Failed to forget device(s): %1").arg(error.localizedDescription()));
            },
    });
    *waiting = true;
    if (failedNow) throw *failedNow;
    return outcome == WriteQueue::Outcome::written;
}
