// The second step of an update cycle: make the locked, else the best-ranked connected device
// the default of each direction, writing it only where it is not the default already.
#include "engine/AudioDeviceManager.h"

#include "engine/DeviceDirection.h"
#include "engine/HardwareReads.h"
#include "store/Log.h"
#include "store/RealmUtils.h"

#include <algorithm>

namespace {

// The texts of a default-device write; the two directions word their failure differently.
struct DefaultWriteTexts {
    QString willChange;
    QString alreadySelected;
    QString updated;
    QString failed;
    QString deviceUid;
};

const DefaultWriteTexts& defaultWriteTexts(DeviceType type)
{
    static const DefaultWriteTexts input{
        QStringLiteral("[MANAGER] - Tavimor will change input to "),
        QStringLiteral("Input already selected. Skipping change"),
        QStringLiteral("Tavimor updated audio input. input device uid: "),
        QStringLiteral("ERROR - failed to update selected input. attempted device id: "),
        QStringLiteral("; input device uid "),
    };
    static const DefaultWriteTexts output{
        QStringLiteral("[MANAGER] - Tavimor will change output to "),
        QStringLiteral("Output already selected. Skipping change"),
        QStringLiteral("Tavimor updated audio output. output device uid: "),
        QStringLiteral("⚠️ WARNING - failed to update selected output. attempted device id: "),
        QStringLiteral("; output device uid "),
    };
    return type == DeviceType::input ? input : output;
}

QString uidWithAlias(const AudioDevice& device)
{
    return escapedForLog(device.uid) + aliasPart(device);
}

} // namespace

void AudioDeviceManager::updateSelectedDevices()
{
    retryLog_.logRoutine(QStringLiteral("[MANAGER] - Updating selected devices\n\t- lockedInput: ") +
                         escapedForLog(lockedInputUid_.value_or(QStringLiteral("-"))) +
                         QStringLiteral("\n\t- lockedOutput: ") +
                         escapedForLog(lockedOutputUid_.value_or(QStringLiteral("-"))));
    std::optional<std::vector<AudioDevice>> connected;
    selectDeviceAmong(DeviceType::input, connected);
    selectDeviceAmong(DeviceType::output, connected);
    // The notification of our own write is ignored, so a reselection outside the update cycle
    // (after a reorder) would otherwise leave the window showing the old default.
    refreshUiSelectedInput();
    refreshUiSelectedOutput();
}

void AudioDeviceManager::selectDevice(DeviceType type)
{
    std::optional<std::vector<AudioDevice>> connected;
    selectDeviceAmong(type, connected);
}

void AudioDeviceManager::selectDeviceAmong(DeviceType type, std::optional<std::vector<AudioDevice>>& connected)
{
    const QString direction = deviceTypeName(type);

    if (const std::optional<QString> lock = lockedUid(type)) {
        const std::optional<AudioDevice> record = deviceForUid(*lock);
        const bool present = record && record->isConnected && (*record).*DeviceDirection::of(type).has;
        if (present && isListedUnderItsId(*record)) {
            const AudioObjectID current = currentDefaultDeviceId(type);
            if (std::int64_t(current) == std::int64_t(record->id)) {
                retryLog_.logRoutine(QStringLiteral("Locked ") + direction +
                                     QStringLiteral(" device is already selected: ") + escapedForLog(record->label));
                setSelectionReason(type, DeviceSelectionReason::locked);
                retryLog_.writeSucceeded(type);
                return;
            }
            retryLog_.logRoutine(QStringLiteral("Locked ") + direction + QStringLiteral(" device needs updating: ") +
                                 escapedForLog(record->label) + QStringLiteral(" (uid: ") + escapedForLog(*lock) +
                                 aliasPart(*record) + QLatin1Char(')'));
            setSelectedDevice(type, AudioObjectID(record->id), DeviceSelectionReason::locked);
            return;
        }
        if (present) {
            // Still marked connected but not listed under its ID now (the first cycle after a
            // start, before the departure is noticed): its ID may name another device, so it
            // is not written; the lock stays for the disconnect pass to judge.
            retryLog_.logRoutine(QStringLiteral("⚠️ WARNING - Locked ") + direction + QStringLiteral(" device ") +
                                 escapedForLog(*lock) + QStringLiteral(" is not listed now, selecting by priority"));
        } else {
            log(QStringLiteral("⚠️ WARNING - Locked ") + direction + QStringLiteral(" device ") + escapedForLog(*lock) +
                QStringLiteral(" is not connected or invalid, clearing lock"));
            unlockDevice(type);
        }
    }

    if (!connected) connected = connectedRecords();
    const std::optional<AudioDevice> best = highestPriorityConnectedDevice(type, *connected);
    if (!best) return;
    const AudioObjectID current = currentDefaultDeviceId(type);
    const AudioObjectID candidate = deviceIdForUid(best->uid);
    if (current == candidate) {
        setSelectionReason(type, DeviceSelectionReason::devicePriority);
        retryLog_.writeSucceeded(type);
        return;
    }
    retryLog_.logRoutine(QStringLiteral("Selecting highest priority connected ") + direction +
                         QStringLiteral(" device: ") + escapedForLog(best->label) + QStringLiteral(" (uid: ") +
                         uidWithAlias(*best) + QStringLiteral("; id: ") + QString::number(candidate) +
                         QStringLiteral("). Current device id: ") + QString::number(current));
    setSelectedDevice(type, AudioObjectID(best->id), DeviceSelectionReason::devicePriority);
}

std::optional<AudioDevice> AudioDeviceManager::highestPriorityConnectedDevice(DeviceType type,
                                                                             std::vector<AudioDevice> connected) const
{
    const DeviceDirection& direction = DeviceDirection::of(type);
    std::erase_if(connected, [&](const AudioDevice& d) { return !(d.*direction.has); });
    RealmUtils::stableSortByPriority(connected, direction.priority);
    // Best first, so the hardware is asked about the few devices ranked above the chosen one,
    // not about every connected device.
    for (const AudioDevice& device : connected)
        if (isListedUnderItsId(device)) return device;
    return std::nullopt;
}

bool AudioDeviceManager::isListedUnderItsId(const AudioDevice& device) const
{
    if (device.id == 0) return false;
    const auto uid = hardware::readString(AudioObjectID(device.id), kAudioDevicePropertyDeviceUID).value;
    return uid == device.effectiveUid();
}

void AudioDeviceManager::setSelectedDevice(DeviceType type, AudioObjectID id, DeviceSelectionReason reason)
{
    setDefaultDevice(type, id, reason, [this, type](OSStatus status, bool) {
        // The write that replaced it reports for the direction.
        if (status == writeSuperseded) return;
        if (status == noErr) {
            retryLog_.writeSucceeded(type);
            return;
        }
        retryLog_.logRoutine(QStringLiteral("⚠️ WARNING - failed to set selected ") + deviceTypeName(type) +
                             QStringLiteral(" device: ") + QString::number(status) +
                             QStringLiteral(". updating state to retry"));
        retryLog_.writeFailed(type);
        scheduleRetry();
    });
}

OSStatus AudioDeviceManager::setDefaultInput(AudioObjectID id, DeviceSelectionReason reason)
{
    return setDefaultDevice(DeviceType::input, id, reason);
}

OSStatus AudioDeviceManager::setDefaultOutput(AudioObjectID id, DeviceSelectionReason reason)
{
    return setDefaultDevice(DeviceType::output, id, reason);
}

OSStatus AudioDeviceManager::setDefaultDevice(DeviceType type, AudioObjectID id, DeviceSelectionReason reason,
                                              DefaultWriteFinished finished)
{
    const DefaultWriteTexts& texts = defaultWriteTexts(type);
    retryLog_.logRoutine(texts.willChange + QString::number(id));

    // A write still unsettled is replaced: the layer reports only the direction's last write.
    // The server may still apply the replaced one, so even the current default is written.
    std::optional<PendingDefaultWrite> replaced = std::exchange(pendingWrite(type), std::nullopt);
    // Shown once the write succeeds: meanwhile the old default is still drawn as the default,
    // and with the new reason it would look like the one this write makes.
    const DeviceSelectionReason previous = replaced ? replaced->previousReason : selectionReason(type);
    std::vector<DefaultWriteFinished> callers;
    if (replaced && replaced->id == id) {
        // They asked for this very device: this write's outcome is theirs, settled after the
        // calls that made them.
        for (DefaultWriteFinished& caller : replaced->finished)
            callers.push_back([caller = std::move(caller)](OSStatus status, bool) { caller(status, true); });
    } else if (replaced) {
        // Given up for another device, the replaced write is not to stay the default.
        for (const DefaultWriteFinished& caller : replaced->finished) caller(writeSuperseded, true);
    }
    if (finished) callers.push_back(std::move(finished));
    auto finishedNow = [&callers](OSStatus status) {
        for (const DefaultWriteFinished& caller : callers) caller(status, false);
        return status;
    };
    if (!replaced && currentDefaultDeviceId(type) == id) {
        retryLog_.logRoutine(texts.alreadySelected);
        setSelectionReason(type, reason);
        return finishedNow(noErr);
    }

    // Marks the notification this write causes as our own; only that notification clears it.
    isInternalChange(type) = true;
    const AudioObjectPropertyAddress address = hardware::globalAddress(defaultDeviceSelector(type));
    OSStatus status = AudioObjectSetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, sizeof(id), &id);
    if (status == noErr) {
        // Read at once, the outcome names this write (ours is the only thread that writes). A
        // layer that waits for its server answers at once and settles the write later.
        const auto outcome = hardware::readDefaultWriteOutcome(type == DeviceType::input);
        if (outcome && outcome->device == id && !outcome->settled) {
            pendingWrite(type) = PendingDefaultWrite{id, outcome->write, reason, previous, std::move(callers)};
            return noErr;
        }
        if (outcome && outcome->device == id) status = outcome->status;
    }
    return finishedNow(finishDefaultWrite(type, id, status, reason, previous));
}

OSStatus AudioDeviceManager::finishDefaultWrite(DeviceType type, AudioObjectID id, OSStatus status,
                                                DeviceSelectionReason reason, DeviceSelectionReason previousReason)
{
    const DefaultWriteTexts& texts = defaultWriteTexts(type);
    const AudioObjectID actual = currentDefaultDeviceId(type);
    const QString devicePart = recordPartForLog(id);

    if (status == noErr && actual == id) {
        retryLog_.logRoutine(texts.updated + devicePart);
        setSelectionReason(type, reason);
        // The server reads its requests in order: an earlier one left unanswered is behind it.
        unansweredWrites_[type == DeviceType::input].reset();
        return noErr;
    }
    retryLog_.logRoutine(texts.failed + QString::number(id) + QStringLiteral("; actual selected id: ") +
                         QString::number(actual) + texts.deviceUid + devicePart + QStringLiteral(". OS status: ") +
                         QString::number(status));
    setSelectionReason(type, previousReason);
    // A refused write changes nothing, so the next notification is not ours: the user's own
    // change after it must be put back, not ignored.
    if (status != noErr) isInternalChange(type) = false;
    return status != noErr ? status : -1;
}

QString AudioDeviceManager::recordPartForLog(AudioObjectID id) const
{
    // Only the log line needs the record: a database that cannot be read now must not keep a
    // settled write from finishing, nor reach the event loop that delivered its outcome.
    try {
        const std::optional<AudioDevice> device = deviceForId(id);
        return device ? uidWithAlias(*device) : QStringLiteral("null?");
    } catch (const RealmError& error) {
        log(QStringLiteral("⚠️ ERROR - reading the record of device ") + QString::number(id) + QStringLiteral(": ") +
            error.localizedDescription());
        return QStringLiteral("null?");
    }
}

void AudioDeviceManager::defaultWritesSettled()
{
    for (DeviceType type : {DeviceType::input, DeviceType::output}) {
        std::optional<PendingDefaultWrite>& pending = pendingWrite(type);
        if (!pending) continue;
        const auto outcome = hardware::readDefaultWriteOutcome(type == DeviceType::input);
        if (!outcome || !outcome->settled || outcome->write != pending->write) continue;
        const PendingDefaultWrite write = std::move(*pending);
        pending.reset();
        const OSStatus status =
            finishDefaultWrite(type, write.id, outcome->status, write.reason, write.previousReason);
        // Never answered, or taken but not applied in time: the server may still apply it.
        if (mayStillApply(outcome->status))
            unansweredWrites_[type == DeviceType::input] = write.id;
        for (const DefaultWriteFinished& caller : write.finished) caller(status, true);
    }
    endCycleOnceWritesSettle();
}

bool AudioDeviceManager::wasRefused(OSStatus status)
{
    return status != noErr && status != writeSuperseded && !mayStillApply(status);
}

bool AudioDeviceManager::mayStillApply(OSStatus status)
{
    return status == kAudioHardwareNotRunningError || status == kAudioHardwareWriteNotAppliedError;
}

bool AudioDeviceManager::isLateOwnWrite(DeviceType type)
{
    std::optional<AudioObjectID>& unanswered = unansweredWrites_[type == DeviceType::input];
    if (!unanswered || *unanswered != currentDefaultDeviceId(type)) return false;
    unanswered.reset();
    return true;
}

std::optional<AudioDeviceManager::PendingDefaultWrite>& AudioDeviceManager::pendingWrite(DeviceType type)
{
    return type == DeviceType::input ? pendingInputWrite_ : pendingOutputWrite_;
}
