// Manager state, the debounced update cycle, default-device notifications, publication of
// the current defaults and the look-ups between hardware IDs, UIDs and stored records.
#include "engine/AudioDeviceManager.h"

#include "engine/DeviceDirection.h"
#include "engine/HardwareReads.h"
#include "store/Log.h"
#include "store/RealmService.h"
#include "store/UserDefaults.h"

#include <QSettings>

#include <algorithm>

namespace {

const QString& lockSettingsKey(DeviceType type)
{
    static const QString input = QStringLiteral("lockedInputUid");
    static const QString output = QStringLiteral("lockedOutputUid");
    return type == DeviceType::input ? input : output;
}

std::optional<QString> storedLock(DeviceType type)
{
    const QVariant value = QSettings().value(lockSettingsKey(type));
    if (!value.isValid()) return std::nullopt;
    return value.toString();
}

// A lock the file could not take holds for this run all the same; the failure is told.
void persistLock(DeviceType type, const std::optional<QString>& uid)
{
    if (uid)
        UserDefaults::shared().setValue(lockSettingsKey(type), *uid);
    else
        UserDefaults::shared().remove(lockSettingsKey(type));
}

QString deviceSummaryLines(const std::vector<AudioDevice>& devices, bool input, bool output)
{
    QStringList lines;
    for (const AudioDevice& device : devices) {
        if (device.hasInput != input || device.hasOutput != output) continue;
        lines << QStringLiteral("\t\t- uid: ") + escapedForLog(device.uid) + aliasPart(device) + QStringLiteral("; label: ") +
                 escapedForLog(device.label);
    }
    return lines.join(QLatin1Char('\n'));
}

// Lower-case sort key of a connected device. Compared code point by code point, so that a
// character beyond the 16-bit range sorts by its value and not by its surrogate halves.
QList<uint> connectedSortKey(const AudioDevice& device)
{
    return device.effectiveUid().toLower().toUcs4();
}

} // namespace

AudioDeviceManager& AudioDeviceManager::shared()
{
    static AudioDeviceManager manager(RealmService::shared().realm());
    return manager;
}

AudioDeviceManager::AudioDeviceManager(Realm& realm, QObject* parent)
    : QObject(parent), realm_(realm), audioDevices_(realm), departureGrace_([this] { scheduleUpdateState(); }),
      databaseWait_(QStringLiteral("the update"))
{
    debounceTimer_.setSingleShot(true);
    // A coarse timer may fire up to 5% early.
    debounceTimer_.setTimerType(Qt::PreciseTimer);
    connect(&debounceTimer_, &QTimer::timeout, this, &AudioDeviceManager::runScheduledUpdate);
    // A write the layer settles later is finished here, on this object's thread.
    const AudioObjectPropertyAddress writeOutcomes = hardware::globalAddress(kAudioHardwarePropertyDefaultWriteOutcome);
    AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, &writeOutcomes, this,
                                        [this](std::uint32_t, const AudioObjectPropertyAddress*) { defaultWritesSettled(); });

    setLockedInputUid(storedLock(DeviceType::input));
    setLockedOutputUid(storedLock(DeviceType::output));
    scheduleUpdateState(true);
    logConnectedDevicesSummary();
}

AudioDeviceManager::~AudioDeviceManager() = default;

void AudioDeviceManager::setLockedInputUid(std::optional<QString> uid)
{
    setLockedUid(DeviceType::input, std::move(uid));
}

void AudioDeviceManager::setLockedOutputUid(std::optional<QString> uid)
{
    setLockedUid(DeviceType::output, std::move(uid));
}

const std::optional<QString>& AudioDeviceManager::lockedUid(DeviceType type) const
{
    return type == DeviceType::input ? lockedInputUid_ : lockedOutputUid_;
}

void AudioDeviceManager::setLockedUid(DeviceType type, std::optional<QString> uid)
{
    // Persisted before observers hear of it, so they never see a lock the settings lack.
    persistLock(type, uid);
    if (type == DeviceType::input)
        publish(lockedInputUid_, std::move(uid), &AudioDeviceManager::lockedInputUidChanged);
    else
        publish(lockedOutputUid_, std::move(uid), &AudioDeviceManager::lockedOutputUidChanged);
}

quint32 AudioDeviceManager::uiSelectedId(DeviceType type) const
{
    return type == DeviceType::input ? uiSelectedInputId_ : uiSelectedOutputId_;
}

void AudioDeviceManager::setUiSelectedId(DeviceType type, quint32 id)
{
    if (type == DeviceType::input)
        publish(uiSelectedInputId_, id, &AudioDeviceManager::UiSelectedInputIdChanged);
    else
        publish(uiSelectedOutputId_, id, &AudioDeviceManager::UiSelectedOutputIdChanged);
}

DeviceSelectionReason AudioDeviceManager::selectionReason(DeviceType type) const
{
    return type == DeviceType::input ? inputSelectionReason_ : outputSelectionReason_;
}

void AudioDeviceManager::setSelectionReason(DeviceType type, DeviceSelectionReason reason)
{
    if (type == DeviceType::input)
        publish(inputSelectionReason_, reason, &AudioDeviceManager::inputSelectionReasonChanged);
    else
        publish(outputSelectionReason_, reason, &AudioDeviceManager::outputSelectionReasonChanged);
}

bool& AudioDeviceManager::isInternalChange(DeviceType type)
{
    return type == DeviceType::input ? isInternalInputChange_ : isInternalOutputChange_;
}

void AudioDeviceManager::logConnectedDevicesSummary()
{
    const std::vector<AudioDevice> devices = connectedDevices();
    log(QStringLiteral("Currently connected devices:"), QStringLiteral("\n\t- Input:\n"),
        deviceSummaryLines(devices, true, false), QStringLiteral("\n\t- Output:\n"),
        deviceSummaryLines(devices, false, true), QStringLiteral("\n\t- In&Out:\n"),
        deviceSummaryLines(devices, true, true));
}

void AudioDeviceManager::unlockDevice(DeviceType type)
{
    setLockedUid(type, std::nullopt);
    log(QStringLiteral("🔓 Unlocked ") + deviceTypeName(type) + QStringLiteral(" device"));
    scheduleUpdateState();
}

void AudioDeviceManager::scheduleUpdateState(bool isInitialUpdate)
{
    log(QStringLiteral("INFO - Scheduling update state"));
    armUpdate(isInitialUpdate, false);
}

void AudioDeviceManager::scheduleRetry()
{
    retryLog_.logRoutine(QStringLiteral("INFO - Scheduling update state"));
    armUpdate(false, true);
}

void AudioDeviceManager::armUpdate(bool isInitialUpdate, bool isRetry)
{
    // Re-arming replaces the pending cycle, so a burst of requests yields one cycle; but a
    // device that keeps flapping must not hold every cycle off.
    // While another program holds the database the armed retry runs the cycle: a request
    // cannot bring it nearer, as nothing could be written sooner; it only adds its reasons.
    if (databaseWait_.isWaiting()) {
        pendingIsInitialUpdate_ = pendingIsInitialUpdate_ || isInitialUpdate;
        pendingIsRetryOnly_ = pendingIsRetryOnly_ && isRetry;
        return;
    }
    pendingIsInitialUpdate_ = isInitialUpdate;
    if (!debounceTimer_.isActive()) {
        armedSince_.start();
        pendingIsRetryOnly_ = true;
    }
    pendingIsRetryOnly_ = pendingIsRetryOnly_ && isRetry;
    const qint64 leftOfDeferral = longestUpdateDeferralMs - armedSince_.elapsed();
    debounceTimer_.start(int(std::clamp<qint64>(leftOfDeferral, 0, deviceChangeDebounceIntervalMs)));
}

void AudioDeviceManager::runScheduledUpdate()
{
    // Cleared before the work, so a request made during this cycle arms the next one.
    debounceTimer_.stop();
    const bool isInitialUpdate = pendingIsInitialUpdate_;
    pendingIsInitialUpdate_ = false;

    // The last cycle's writes are still unsettled: their outcomes count towards this cycle.
    if (std::exchange(cycleAwaitsWrites_, false)) retryLog_.cycleEnded();
    const bool isRetryOnly = std::exchange(pendingIsRetryOnly_, false);
    retryLog_.cycleStarted(isRetryOnly);
    // A database that cannot even be read must not end the program from inside the event
    // loop; the next request brings the next attempt.
    bool selected = false;
    bool held = false;
    runOrLog(QStringLiteral("⚠️ ERROR - failed to update state"), [&] {
        try {
            // The cycle's writes are one transaction whose write lock is taken first: while
            // another program holds the database, the cycle changes and logs nothing, and it
            // runs again as a whole once the database is free (the hardware is read afresh).
            bool listed = false;
            realm_.write([&] {
                retryLog_.logRoutine(QStringLiteral("INFO - Updating state"));
                listed = updateAvailableDevices(isInitialUpdate);
            });
            databaseWait_.trySucceeded();
            // Nothing can be selected while the hardware cannot even be listed; it announces
            // its return, which brings the next cycle.
            if (!listed) return;
            updateSelectedDevices();
            selected = true;
        } catch (const RealmBusyError& error) {
            held = true;
            pendingIsInitialUpdate_ = isInitialUpdate;
            pendingIsRetryOnly_ = isRetryOnly;
            debounceTimer_.start(databaseWait_.tryFailed(error.localizedDescription()));
        }
    });
    // Any other failure ends the wait: it is logged, and the next request arms the next cycle.
    if (!held) databaseWait_.tryFailedOtherwise();
    // The selection publishes the defaults itself; a cycle that did not reach it still does,
    // and one held by the database only where a default changed, so that its retries add no
    // lines to the log.
    for (DeviceType type : {DeviceType::input, DeviceType::output})
        if (!selected && (!held || currentDefaultDeviceId(type) != uiSelectedId(type))) refreshUiSelected(type);
    cycleAwaitsWrites_ = true;
    endCycleOnceWritesSettle();
}

void AudioDeviceManager::endCycleOnceWritesSettle()
{
    if (!cycleAwaitsWrites_ || pendingInputWrite_ || pendingOutputWrite_) return;
    cycleAwaitsWrites_ = false;
    retryLog_.cycleEnded();
}

void AudioDeviceManager::defaultInputDidChange()
{
    defaultDeviceDidChange(DeviceType::input);
}

void AudioDeviceManager::defaultOutputDidChange()
{
    defaultDeviceDidChange(DeviceType::output);
}

void AudioDeviceManager::defaultDeviceDidChange(DeviceType type)
{
    const QString direction = deviceTypeName(type);
    bool& isInternal = isInternalChange(type);
    if (isInternal) {
        log(QStringLiteral("info: ignoring ") + direction + QStringLiteral(" change - triggered by Tavimor"));
        isInternal = false;
        // No cycle for it, but the window shows whatever the server's default now is (after a
        // refused write the flag is still set and this change may not be ours).
        refreshUiSelected(type);
        return;
    }
    if (isLateOwnWrite(type)) {
        log(QStringLiteral("info: ignoring ") + direction + QStringLiteral(" change - triggered by Tavimor"));
        refreshUiSelected(type);
        // That write had been given up as failed: the selection decides whether it stays.
        scheduleUpdateState();
        return;
    }
    log(QStringLiteral("Selected ") + direction + QStringLiteral(" changed"));
    scheduleUpdateState();
}

void AudioDeviceManager::refreshUiSelectedInput()
{
    refreshUiSelected(DeviceType::input);
}

void AudioDeviceManager::refreshUiSelectedOutput()
{
    refreshUiSelected(DeviceType::output);
}

void AudioDeviceManager::refreshUiSelected(DeviceType type)
{
    const AudioObjectID id = currentDefaultDeviceId(type);
    const bool ofRetryCycle = retryLog_.inRetryCycle();
    // Published one main-loop turn later, after the calling task has finished.
    QTimer::singleShot(0, this, [this, type, id, ofRetryCycle] {
        retryLog_.logRoutine(QStringLiteral("INFO - Updating UI selected ") + deviceTypeName(type) +
                                 QStringLiteral(" to ") + QString::number(id),
                             ofRetryCycle);
        setUiSelectedId(type, id);
    });
}

bool AudioDeviceManager::runOrLog(const QString& failureText, const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        log(failureText + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        return false;
    }
}

bool AudioDeviceManager::writeOrLog(const QString& failureText, const std::function<void()>& block)
{
    return runOrLog(failureText, [&] { realm_.write(block); });
}

std::vector<AudioDevice> AudioDeviceManager::connectedDevices() const
{
    std::vector<std::pair<QList<uint>, AudioDevice>> keyed;
    for (const auto& found : enumerateDevices()) {
        if (found->id == kAudioObjectUnknown) continue;
        const std::optional<QString> uid = found->uid();
        if (!uid || uid->isEmpty() || !found->isAlive()) continue;
        if (auto record = deviceForUid(*uid)) keyed.emplace_back(connectedSortKey(*record), std::move(*record));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<AudioDevice> devices;
    devices.reserve(keyed.size());
    for (auto& [key, device] : keyed) devices.push_back(std::move(device));
    return devices;
}

std::optional<AudioDevice> AudioDeviceManager::deviceForId(AudioObjectID id) const
{
    const AudioObjectPropertyAddress address = hardware::globalAddress(kAudioDevicePropertyDeviceUID);
    std::uint32_t size = 0;
    const OSStatus sizeStatus = AudioObjectGetPropertyDataSize(id, &address, 0, nullptr, &size);
    if (sizeStatus != noErr) {
        log(QStringLiteral("⚠️ ERROR - getting UID data size for device ") + QString::number(id) + QStringLiteral(": ") +
            QString::number(sizeStatus));
        return std::nullopt;
    }
    const hardware::StringRead uid = hardware::readString(id, kAudioDevicePropertyDeviceUID, size);
    if (uid.status != noErr || !uid.value || uid.value->isEmpty()) {
        log(QStringLiteral("⚠️ ERROR - getting UID for device ") + QString::number(id) + QStringLiteral(": ") +
            QString::number(uid.status));
        return std::nullopt;
    }
    return deviceForUid(*uid.value);
}

std::optional<AudioDevice> AudioDeviceManager::deviceForUid(const QString& uid) const
{
    if (auto device = realm_.object<AudioDevice>(uid)) return device;
    if (auto mapping = realm_.object<MergedUidMapping>(uid)) return realm_.object<AudioDevice>(mapping->originalUid);
    return std::nullopt;
}

AudioObjectID AudioDeviceManager::deviceIdForUid(const QString& uid) const
{
    // The first record of connectedDevices() connected under uid. Its records are sorted by
    // that UID, so every match shares one sort key and the first is the first in the layer's
    // order: the search reads the devices one by one and stops there, without the names,
    // stream layouts and records of the devices after it.
    for (AudioObjectID id : listedDeviceIds().value_or(std::vector<AudioObjectID>{})) {
        if (id == kAudioObjectUnknown) continue;
        const std::optional<QString> listedUid = hardware::readString(id, kAudioDevicePropertyDeviceUID).value;
        if (!listedUid || listedUid->isEmpty() || !hardware::readIsAlive(id).value_or(false)) continue;
        const std::optional<AudioDevice> record = deviceForUid(*listedUid);
        if (record && record->effectiveUid() == uid) return AudioObjectID(record->id);
    }
    return kAudioObjectUnknown;
}
