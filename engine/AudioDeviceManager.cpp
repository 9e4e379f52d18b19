// Manager state, the debounced update cycle, default-device notifications, publication of
// the current defaults and the look-ups between hardware IDs, UIDs and stored records.
#include "engine/AudioDeviceManager.h"

#include "engine/DeviceDirection.h"
#include "engine/HardwareReads.h"
#include "store/WriteQueue.h"
#include "store/Log.h"
#include "store/RealmService.h"
#include "store/UserDefaults.h"

#include <QPointer>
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
    : QObject(parent), realm_(realm), audioDevices_(realm), departureGrace_([this] { scheduleUpdateState(); })
{
    debounceTimer_.setSingleShot(true);
    // A coarse timer may fire up to 5% early.
    debounceTimer_.setTimerType(Qt::PreciseTimer);
    connect(&debounceTimer_, &QTimer::timeout, this, &AudioDeviceManager::runScheduledUpdate);
    recordsRetryTimer_.setSingleShot(true);
    connect(&recordsRetryTimer_, &QTimer::timeout, this, &AudioDeviceManager::retryRecordsWrite);
    // The retry loop's lines are the cycle's own: held back with the others while it writes.
    retryLog_.setOutput([this](const QString& line) { cycleLog_.note(line); });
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
    cycleLog_.note(QStringLiteral("🔓 Unlocked ") + deviceTypeName(type) + QStringLiteral(" device"));
    scheduleUpdateState();
}

void AudioDeviceManager::scheduleUpdateState(bool isInitialUpdate)
{
    cycleLog_.note(QStringLiteral("INFO - Scheduling update state"));
    arm({.isInitialUpdate = isInitialUpdate, .reconcile = true, .retryOnly = false});
}

void AudioDeviceManager::scheduleSelection()
{
    arm({.isInitialUpdate = false, .reconcile = false, .retryOnly = false});
}

void AudioDeviceManager::scheduleRetry()
{
    // A failed default write changed no record: choosing again is all there is to retry.
    retryLog_.logRoutine(QStringLiteral("INFO - Scheduling update state"));
    arm({.isInitialUpdate = false, .reconcile = false, .retryOnly = true});
}

void AudioDeviceManager::arm(const cycle::Request& request)
{
    // Re-arming replaces the pending cycle, so a burst of requests yields one cycle; but a
    // device that keeps flapping must not hold every cycle off.
    const auto armInto = [this](std::optional<cycle::Armed>& armed, const cycle::Request& asked) {
        if (armed) {
            armed->request.fold(asked);
        } else {
            armed.emplace(cycle::Armed{asked, {}});
            armed->since.start();
        }
        startDebounce(armed->since);
    };
    if (auto* running = std::get_if<cycle::Running>(&cycle_)) {
        armInto(running->next, request);
    } else if (auto* waiting = std::get_if<cycle::AwaitingDatabase>(&cycle_)) {
        // The records' write reads the hardware afresh when it lands; meanwhile the defaults
        // are still chosen, from the records as they are.
        cycle::Request selection = request;
        selection.reconcile = false;
        armInto(waiting->selection, selection);
    } else {
        std::optional<cycle::Armed> armed;
        if (auto* already = std::get_if<cycle::Armed>(&cycle_)) armed = std::move(*already);
        armInto(armed, request);
        cycle_ = std::move(*armed);
    }
}

void AudioDeviceManager::startDebounce(const QElapsedTimer& since)
{
    const qint64 leftOfDeferral = longestUpdateDeferralMs - since.elapsed();
    debounceTimer_.start(int(std::clamp<qint64>(leftOfDeferral, 0, deviceChangeDebounceIntervalMs)));
}

void AudioDeviceManager::runScheduledUpdate()
{
    debounceTimer_.stop();
    cycle::Request request;
    if (auto* armed = std::get_if<cycle::Armed>(&cycle_)) {
        request = armed->request;
        // A request made from here on arms the next cycle.
        cycle_ = cycle::Running{};
    } else if (auto* waiting = std::get_if<cycle::AwaitingDatabase>(&cycle_); waiting && waiting->selection) {
        request = waiting->selection->request;
        waiting->selection.reset();
    } else {
        return;
    }

    // Lines still held back belong to a write whose outcome never came (its transaction found
    // the database held after all; it runs again whole): what they tell of is not stored.
    if (cycleLog_.isHolding()) cycleLog_.fail();
    // The last cycle's writes are still unsettled: their outcomes count towards this cycle.
    if (retryLog_.inCycle()) retryLog_.cycleEnded();
    retryLog_.cycleStarted(request.retryOnly);
    // A database that cannot even be read must not end the program from inside the event
    // loop; the next request brings the next attempt.
    bool selected = false;
    runOrLog(QStringLiteral("⚠️ ERROR - failed to update state"), [&] {
        // Nothing can be selected while the hardware cannot even be listed; it announces its
        // return, which brings the next cycle.
        const bool listed = request.reconcile ? bringRecordsInStep(request.isInitialUpdate) : listedDeviceIds().has_value();
        if (!listed) return;
        updateSelectedDevices();
        selected = true;
    });
    // The selection publishes the defaults itself; a cycle that did not reach it still does.
    if (!selected)
        for (DeviceType type : {DeviceType::input, DeviceType::output}) refreshUiSelected(type);

    if (auto* running = std::get_if<cycle::Running>(&cycle_)) {
        cycle::Running ran = std::move(*running);
        if (ran.write == cycle::RecordsWrite::waiting || ran.write == cycle::RecordsWrite::failed) {
            if (ran.next) ran.next->request.reconcile = false;
            cycle_ = cycle::AwaitingDatabase{request.isInitialUpdate, std::move(ran.next)};
        } else if (ran.next) {
            cycle_ = std::move(*ran.next);
        } else {
            cycle_ = cycle::AwaitingWrites{};
        }
    }
    endCycleOnceWritesSettle();
}

bool AudioDeviceManager::bringRecordsInStep(bool isInitialUpdate)
{
    // Most cycles change no record. A run that only reads finds that out first: such a cycle
    // then commits nothing, and does not wait for a database another program holds (a reader
    // is not blocked by another program's write lock).
    bool listed = false;
    cycleLog_.hold();
    reconciling_ = Reconciling::lookingForWrites;
    try {
        realm_.read([&] {
            retryLog_.logRoutine(QStringLiteral("INFO - Updating state"));
            listed = updateAvailableDevices(isInitialUpdate);
        });
    } catch (const RecordsNeedWriting&) {
        reconciling_ = Reconciling::writing;
        cycleLog_.drop();
        queueRecordsWrite(isInitialUpdate);
        return true; // only a device the hardware lists brings a write
    } catch (...) {
        reconciling_ = Reconciling::writing;
        cycleLog_.fail();
        throw;
    }
    reconciling_ = Reconciling::writing;
    cycleLog_.commit();
    recordsWriteFailures_ = 0; // nothing is left to write
    return listed;
}

void AudioDeviceManager::aboutToWrite() const
{
    if (reconciling_ == Reconciling::lookingForWrites) throw RecordsNeedWriting{};
}

void AudioDeviceManager::queueRecordsWrite(bool isInitialUpdate)
{
    if (auto* running = std::get_if<cycle::Running>(&cycle_)) running->write = cycle::RecordsWrite::waiting;
    // In the store's one queue, behind the user's writes made before it. Its callbacks may
    // come after this manager has gone, as the queue belongs to the database.
    const QPointer<AudioDeviceManager> self(this);
    // The records follow the hardware, which the next start reads afresh: a commit in the
    // write-ahead log is enough, and a device plugged in is not held up by a sync.
    realm_.writeQueue().write(WriteQueue::Write{
        .block =
            [self, isInitialUpdate] {
                if (self) self->writeRecords(isInitialUpdate);
            },
        .failed =
            [self](const RealmError& error) {
                if (self) self->recordsWriteEnded(false, error.localizedDescription());
            },
        .written =
            [self] {
                if (self) self->recordsWriteEnded(true, {});
            },
        .durability = Durability::normal,
    });
}

void AudioDeviceManager::writeRecords(bool isInitialUpdate)
{
    // Run inside the transaction, when it is made: the hardware is read afresh, and the lines
    // wait for the commit.
    cycleLog_.hold();
    retryLog_.logRoutine(QStringLiteral("INFO - Updating state"));
    updateAvailableDevices(isInitialUpdate);
}

void AudioDeviceManager::recordsWriteEnded(bool committed, const QString& failure)
{
    const bool complete = committed && !cycleLog_.hadFailure();
    // A write that keeps failing is told once, by its first try; the tries after it say
    // nothing of their own until one lands.
    const bool toldNow = complete || recordsWriteFailures_ == 0;
    if (!toldNow)
        cycleLog_.drop();
    else if (committed)
        cycleLog_.commit();
    else
        cycleLog_.fail();
    if (!committed && toldNow) {
        log(QStringLiteral("⚠️ ERROR - failed to update state: ") + failure);
        // Once per run of failures, like the user's own writes: the devices go on being
        // switched, but what is learnt of them is not kept until the write lands.
        realm_.writeQueue().tellUser(tr("The device records could not be saved"),
                                     tr("%1\n\nTavimor keeps switching devices and tries again.").arg(failure));
    }

    if (complete) {
        if (recordsWriteFailures_ > 0)
            log(QStringLiteral("INFO - device records stored after ") + QString::number(recordsWriteFailures_) +
                (recordsWriteFailures_ == 1 ? QStringLiteral(" failed attempt") : QStringLiteral(" failed attempts")));
        recordsWriteFailures_ = 0;
    } else {
        ++recordsWriteFailures_;
        const int doublings = std::min(recordsWriteFailures_ - 1, 8);
        recordsRetryTimer_.start(std::min(firstRecordsRetryMs << doublings, longestRecordsRetryMs));
    }

    if (auto* running = std::get_if<cycle::Running>(&cycle_)) {
        running->write = complete ? cycle::RecordsWrite::written : cycle::RecordsWrite::failed;
        return;
    }
    if (complete) leaveDatabaseWait();
}

void AudioDeviceManager::leaveDatabaseWait()
{
    auto* waiting = std::get_if<cycle::AwaitingDatabase>(&cycle_);
    if (!waiting) return;
    std::optional<cycle::Armed> selection = std::move(waiting->selection);
    if (selection)
        cycle_ = std::move(*selection);
    else
        cycle_ = cycle::Idle{};
    // The defaults are chosen once from the records as written, for every reason that came
    // while the write waited.
    scheduleSelection();
}

void AudioDeviceManager::retryRecordsWrite()
{
    auto* waiting = std::get_if<cycle::AwaitingDatabase>(&cycle_);
    if (!waiting) return;
    const bool isInitialUpdate = waiting->isInitialUpdate;
    std::optional<cycle::Armed> selection = std::move(waiting->selection);
    if (selection)
        cycle_ = std::move(*selection);
    else
        cycle_ = cycle::Idle{};
    arm({.isInitialUpdate = isInitialUpdate, .reconcile = true, .retryOnly = false});
}

void AudioDeviceManager::endCycleOnceWritesSettle()
{
    if (pendingInputWrite_ || pendingOutputWrite_ || std::holds_alternative<cycle::Running>(cycle_)) return;
    if (retryLog_.inCycle()) retryLog_.cycleEnded();
    if (std::holds_alternative<cycle::AwaitingWrites>(cycle_)) cycle_ = cycle::Idle{};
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
        scheduleSelection();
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
    aboutToWrite();
    try {
        realm_.write(block);
        return true;
    } catch (const std::exception& error) {
        cycleLog_.failure(failureText + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        return false;
    }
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
