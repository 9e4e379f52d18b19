#pragma once
// The switching engine: keeps the stored devices in step with the hardware and makes the
// locked (else best-ranked connected) device the default input and output.

#include "engine/CycleLog.h"
#include "engine/CycleRecords.h"
#include "engine/DepartureGrace.h"
#include "engine/DeviceTypes.h"
#include "engine/FoundDevice.h"
#include "engine/RetryLogDamper.h"
#include "engine/UpdateCycleState.h"
#include "store/Realm.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AudioDeviceManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(quint32 UiSelectedInputId READ UiSelectedInputId NOTIFY UiSelectedInputIdChanged)
    Q_PROPERTY(quint32 UiSelectedOutputId READ UiSelectedOutputId NOTIFY UiSelectedOutputIdChanged)
    Q_PROPERTY(DeviceSelectionReason inputSelectionReason READ inputSelectionReason NOTIFY inputSelectionReasonChanged)
    Q_PROPERTY(DeviceSelectionReason outputSelectionReason READ outputSelectionReason NOTIFY outputSelectionReasonChanged)

public:
    // The one manager of the process, on the shared database handle.
    static AudioDeviceManager& shared();

    // Tests build their own on a database of their own.
    explicit AudioDeviceManager(Realm& realm, QObject* parent = nullptr);
    ~AudioDeviceManager() override;

    static constexpr std::int64_t MERGE_UID_PREFIX_THRESHOLD = 17;
    static constexpr int deviceChangeDebounceIntervalMs = 100;
    // Requests that keep coming defer the cycle at most this long after the first of them.
    static constexpr int longestUpdateDeferralMs = 1000;
    // A write of the records that failed is tried again after this, doubled for each failure in
    // a row up to the longest.
    static constexpr int firstRecordsRetryMs = 200;
    static constexpr int longestRecordsRetryMs = 3200;

    Realm& realm() const { return realm_; }
    // Live query of every stored device, in stored order.
    const Results<AudioDevice>& audioDevices() const { return audioDevices_; }

    // Published state; each setter emits its signal on every assignment.
    quint32 UiSelectedInputId() const { return uiSelectedInputId_; }
    quint32 UiSelectedOutputId() const { return uiSelectedOutputId_; }
    DeviceSelectionReason inputSelectionReason() const { return inputSelectionReason_; }
    DeviceSelectionReason outputSelectionReason() const { return outputSelectionReason_; }
    const std::optional<QString>& lockedInputUid() const { return lockedInputUid_; }
    const std::optional<QString>& lockedOutputUid() const { return lockedOutputUid_; }
    // Assignments persist at once under "lockedInputUid" / "lockedOutputUid".
    void setLockedInputUid(std::optional<QString> uid);
    void setLockedOutputUid(std::optional<QString> uid);
    const QSet<QString>& unselectableDeviceUids() const { return unselectableDeviceUids_; }

    bool isInternalInputChange() const { return isInternalInputChange_; }
    bool isInternalOutputChange() const { return isInternalOutputChange_; }
    // Whether a cycle or a selection is armed (a write of the records that waits for the
    // database is not).
    bool hasPendingUpdate() const { return debounceTimer_.isActive(); }
    // Holds back the lines that the retries of a failing write repeat.
    RetryLogDamper& retryLog() { return retryLog_; }

    // User operations.
    // Throws RealmError when the write fails. Answers whether the devices are forgotten now:
    // false while the write waits behind one another program holds; it is logged when it lands.
    bool forgetDevices(const QStringList& uids);
    OSStatus lockDevice(DeviceType type, AudioObjectID id);
    void unlockDevice(DeviceType type);
    void hideDevice(DeviceType type, const QString& uid);

    // Update cycle.
    void scheduleUpdateState(bool isInitialUpdate = false);
    // Asks for the defaults to be chosen again from the stored records as they are (after the
    // user reordered them, say), debounced and folded into the cycle like an update request.
    void scheduleSelection();
    void defaultInputDidChange();
    void defaultOutputDidChange();
    // Answers whether the hardware's device list could be read.
    bool updateAvailableDevices(bool isInitialUpdate);
    void refreshUiSelectedInput();
    void refreshUiSelectedOutput();

    // Selection.
    void updateSelectedDevices();
    void selectDevice(DeviceType type);
    // The best-ranked of the given connected records that the layer lists under its ID.
    std::optional<AudioDevice> highestPriorityConnectedDevice(DeviceType type, std::vector<AudioDevice> connected) const;
    void setSelectedDevice(DeviceType type, AudioObjectID id, DeviceSelectionReason reason);
    // Each answers the write's status as far as it is known on return: noErr while the layer
    // has yet to settle it. A late failure is logged and undone as a refusal is.
    OSStatus setDefaultInput(AudioObjectID id, DeviceSelectionReason reason);
    OSStatus setDefaultOutput(AudioObjectID id, DeviceSelectionReason reason);

    // Lookups.
    // The records of the devices listed now (alive, with a UID), by the UID they are connected
    // under, case ignored.
    std::vector<AudioDevice> connectedDevices() const;
    std::optional<AudioDevice> deviceForId(AudioObjectID id) const;
    std::optional<AudioDevice> deviceForUid(const QString& uid) const;
    // The stored ID of the first of connectedDevices() connected under uid; 0 when none is.
    AudioObjectID deviceIdForUid(const QString& uid) const;
    std::optional<AudioDevice> findMergeCandidate(const FoundDevice& found) const;

signals:
    void UiSelectedInputIdChanged();
    void UiSelectedOutputIdChanged();
    void inputSelectionReasonChanged();
    void outputSelectionReasonChanged();
    void lockedInputUidChanged();
    void lockedOutputUidChanged();
    void unselectableDeviceUidsChanged();

private:
    struct ListedDevice {
        std::shared_ptr<FoundDevice> device;
        QString uid; // taken once per cycle from the enumeration's capture
    };
    // What one cycle's merge test needs to know of the listing.
    struct CycleListing {
        QSet<QString> listedUids;
        QSet<QString> departingKeys; // effective UIDs whose departure this cycle records
    };

    void runScheduledUpdate();
    // Asks for a selection after a failed default write; its lines are the retry loop's own.
    void scheduleRetry();
    void arm(const cycle::Request& request);
    // Restarts the debounce for a cycle armed since then.
    void startDebounce(const QElapsedTimer& since);
    // The cycle's step that brings the stored records in step with the hardware. Answers
    // whether the hardware's device list could be read.
    bool bringRecordsInStep(bool isInitialUpdate);
    // The records' write: a transaction of the store's queue, run now or once the database is
    // free, that reads the hardware afresh.
    void queueRecordsWrite(bool isInitialUpdate);
    void writeRecords(bool isInitialUpdate);
    void recordsWriteEnded(bool committed, const QString& failure);
    // After the records' write waited: the one selection it brings, or the next try.
    void leaveDatabaseWait();
    void retryRecordsWrite();
    // Reconciliation run only to learn whether it would write: throws RecordsNeedWriting at
    // the first write it would make, before any of its effects.
    struct RecordsNeedWriting {};
    void aboutToWrite() const;
    // Where the reconciliation's helpers write their lines: the cycle log.
    std::function<void(const QString&)> noteLine() const
    {
        return [this](const QString& line) { cycleLog_.note(line); };
    }
    // Reconciliation steps.
    // None when the hardware layer cannot list its devices.
    std::optional<std::vector<ListedDevice>> listedDevices() const;
    void releaseIdsNamingOtherDevices(const std::vector<ListedDevice>& listed, const std::vector<AudioDevice>& connected);
    void disconnectPass(const QStringList& disconnectedKeys);
    void clearLockOfDepartedDevice(DeviceType type, const QString& key);
    void logConnectedDevices(const QStringList& newKeys, const std::vector<ListedDevice>& listed) const;
    // Answers false, storing nothing, when the device has left since the list was read.
    bool reconcileListedDevice(const ListedDevice& listed, const CycleListing& listing);
    void refreshKnownDevice(const FoundDevice& found, const QString& uid, bool alive, AudioDevice& record);
    // Brings the record's directions in line with the device's; answers the directions it
    // gained, which are to be renumbered once the record is stored.
    QList<DeviceType> followDirections(const FoundDevice& found, AudioDevice& record) const;
    // Renumbers a direction 0..n-1 in priority order; newUid goes first among equals.
    void renumberDirection(DeviceType type, const QString& newUid);
    std::optional<AudioDevice> findMergeCandidate(const FoundDevice& found, const CycleListing& listing) const;
    // Whether the record's device is listed, under its own UID or an alias of it.
    bool isListedNow(const AudioDevice& record, const CycleListing& listing) const;
    void mergeNewUid(const FoundDevice& found, const QString& uid, bool alive, AudioDevice& candidate);
    AudioDevice makeNewDevice(const FoundDevice& found, const QString& uid, bool alive);
    // Returns the stored records whose priorities the new device's renumbering changed.
    std::vector<AudioDevice> storeNewDevice(const AudioDevice& device);
    // The stored devices whose isConnected is set, read by the database's own filter.
    std::vector<AudioDevice> connectedRecords() const;
    void markDisconnected(const QStringList& keys, const QSet<QString>& foundUids);
    static bool isMergeCandidate(const AudioDevice& record, const QString& foundName, const FoundDevice& found,
                                 const CycleListing& listing);
    // Runs the work; a failure is logged as failureText + ": " + its description and goes no
    // further, so the program carries on. Answers whether the work succeeded.
    static bool runOrLog(const QString& failureText, const std::function<void()>& work);
    // The same for one write transaction of the reconciliation; its lines go to the cycle log.
    bool writeOrLog(const QString& failureText, const std::function<void()>& block);
    // Whether the stored record is as refreshing it from the listed device would leave it.
    static bool isCurrent(const AudioDevice& record, AudioObjectID id, const QString& uid, bool alive,
                          bool hasInput, bool hasOutput);
    // Selection helpers. The selection writes no record, so one read of the connected records
    // serves both directions of an update: made by the first direction that needs it.
    void selectDeviceAmong(DeviceType type, std::optional<std::vector<AudioDevice>>& connected);
    // Whether the layer lists the record's ID under the UID the record is connected under:
    // a stored ID from an earlier run may name nothing, or another device, now.
    bool isListedUnderItsId(const AudioDevice& device) const;
    // What the caller of a default write does with its final status: run once, at once or,
    // when the layer settles the write later (settledLater), on its write-outcome event.
    using DefaultWriteFinished = std::function<void(OSStatus status, bool settledLater)>;
    // The status its callers get for a write given up, unanswered, for a write of another
    // device: nothing failed, the newer write speaks for the direction.
    static constexpr OSStatus writeSuperseded = fourCharCode("repl");
    // Whether the layer refused the write, rather than not settling it (superseded, or its
    // server not answering in time): only a refused device is not offered for locking.
    static bool wasRefused(OSStatus status);
    // Whether a write given up unsettled may still be applied by its server.
    static bool mayStillApply(OSStatus status);
    // A write the layer has yet to settle, known by the number the layer gave it. A write that
    // replaces it while it waits takes its callers along when it is of the same device (they
    // follow its outcome); of another device, it finishes them at once as superseded.
    struct PendingDefaultWrite {
        AudioObjectID id = kAudioObjectUnknown;
        std::uint32_t write = 0;
        DeviceSelectionReason reason = DeviceSelectionReason::devicePriority; // shown once it succeeds
        DeviceSelectionReason previousReason = DeviceSelectionReason::devicePriority;
        std::vector<DefaultWriteFinished> finished; // in the order the writes were made
    };
    OSStatus setDefaultDevice(DeviceType type, AudioObjectID id, DeviceSelectionReason reason,
                              DefaultWriteFinished finished = {});
    // Logs the write's outcome and shows its reason, or the previous one when it failed;
    // answers the final status.
    OSStatus finishDefaultWrite(DeviceType type, AudioObjectID id, OSStatus status, DeviceSelectionReason reason,
                                DeviceSelectionReason previousReason);
    // The record part of a write's log line; "null?" when there is none or it cannot be read.
    QString recordPartForLog(AudioObjectID id) const;
    // The layer settled a write: finishes each pending write whose outcome is in.
    void defaultWritesSettled();
    std::optional<PendingDefaultWrite>& pendingWrite(DeviceType type);
    // Whether the direction's new default is a write of ours that the server left unanswered
    // past its bound and applied since: no outside change, though the engine had given it up.
    bool isLateOwnWrite(DeviceType type);
    // The retry log hears of a cycle's end once the writes made in it are settled.
    void endCycleOnceWritesSettle();
    DeviceSelectionReason selectionReason(DeviceType type) const;
    void setSelectionReason(DeviceType type, DeviceSelectionReason reason);
    const std::optional<QString>& lockedUid(DeviceType type) const;
    void setLockedUid(DeviceType type, std::optional<QString> uid);
    void refreshUiSelected(DeviceType type);
    void defaultDeviceDidChange(DeviceType type);
    bool& isInternalChange(DeviceType type);

    // Assigns a published field and signals the assignment, changed or not.
    template <typename T> void publish(T& field, T value, void (AudioDeviceManager::*changed)())
    {
        field = std::move(value);
        emit (this->*changed)();
    }
    quint32 uiSelectedId(DeviceType type) const;
    void setUiSelectedId(DeviceType type, quint32 id);
    void logConnectedDevicesSummary();

    Realm& realm_;
    Results<AudioDevice> audioDevices_;
    // A cache, read by the const look-ups of the cycle.
    mutable CycleRecords cycleRecords_{audioDevices_};
    quint32 uiSelectedInputId_ = 0;
    quint32 uiSelectedOutputId_ = 0;
    DeviceSelectionReason inputSelectionReason_ = DeviceSelectionReason::devicePriority;
    DeviceSelectionReason outputSelectionReason_ = DeviceSelectionReason::devicePriority;
    std::optional<QString> lockedInputUid_;
    std::optional<QString> lockedOutputUid_;
    QSet<QString> unselectableDeviceUids_;
    bool isInternalInputChange_ = false;
    bool isInternalOutputChange_ = false;
    std::optional<PendingDefaultWrite> pendingInputWrite_;
    std::optional<PendingDefaultWrite> pendingOutputWrite_;
    // The device of the direction's last write that the server left unanswered: it may still
    // apply it when it answers again. [input]
    std::optional<AudioObjectID> unansweredWrites_[2];
    cycle::State cycle_;
    // The armed cycle or selection: one single-shot timer, re-armed by every request.
    QTimer debounceTimer_;
    // The next try of a records' write that failed.
    QTimer recordsRetryTimer_;
    int recordsWriteFailures_ = 0; // in a row
    // How the reconciliation runs: writing, or only finding out whether it would write.
    enum class Reconciling { writing, lookingForWrites };
    Reconciling reconciling_ = Reconciling::writing;
    mutable CycleLog cycleLog_; // the reconciliation's const steps log too
    RetryLogDamper retryLog_;
    DepartureGrace departureGrace_;
};
