// Choosing and writing the default device of each direction: by lock, else by priority.
#include "tests/engine/EngineFixture.h"

#include <QSettings>

namespace enginetest {
namespace {

// Starts the manager before every test body, so the devices and records each test adds reach a
// manager that is already running. Each test then drives selection itself through runCycle,
// selectDevice, setDefault… or settle.
class SelectionTest : public EngineTest {
protected:
    SelectionTest() { startManager(); }
};

TEST_F(SelectionTest, BestRankedConnectedDeviceIsWrittenAndItsNotificationMarkedOwn)
{
    const AudioObjectID first = addDevice("first", "First", none, stereo);
    const AudioObjectID second = addDevice("second", "Second", none, stereo);
    // The two records are stored in the reverse of their ranks, so the outcome follows priority
    // and not insertion order. Priority 0 outranks 1.
    store(storedDevice("second", "Second", false, true, kNoPriority, 1));
    store(storedDevice("first", "First", false, true, kNoPriority, 0));
    // The second-ranked device is made the default from outside, so the cycle has to write to
    // reach the first.
    sim_->setDefaultFromOutside(false, second);
    runCycle();

    EXPECT_EQ(sim_->defaultDevice(false), first);
    // The notification caused by the manager's own write is expected to be marked internal, so it
    // is not taken for an outside change.
    EXPECT_TRUE(manager_->isInternalOutputChange());
    EXPECT_EQ(manager_->outputSelectionReason(), DeviceSelectionReason::devicePriority);
    expectInOrder({
        QStringLiteral("[MANAGER] - Updating selected devices\n\t- lockedInput: -\n\t- lockedOutput: -"),
        QStringLiteral("Selecting highest priority connected output device: First (uid: first; id: ") +
            QString::number(first) + QStringLiteral("). Current device id: ") + QString::number(second),
        QStringLiteral("[MANAGER] - Tavimor will change output to ") + QString::number(first),
        QStringLiteral("Tavimor updated audio output. output device uid: first"),
    });

    // Already the default: nothing more is written or logged by the priority path.
    const int writes = sim_->defaultWriteCount();
    // A second cycle finds the first device already the default. The write count stays unchanged,
    // and the "Selecting highest priority" line still appears only once in the whole log.
    runCycle();
    EXPECT_EQ(sim_->defaultWriteCount(), writes);
    EXPECT_EQ(messagesStartingWith(QStringLiteral("Selecting highest priority")).size(), 1);
}

TEST_F(SelectionTest, HiddenDeviceStillWinsByPriorityAndDirectionsAreSeparate)
{
    const AudioObjectID hiddenMic = addDevice("hidden-mic", "Hidden", mono, none);
    addDevice("visible-mic", "Visible", mono, none);
    const AudioObjectID speaker = addDevice("speaker", "Speaker", none, stereo);
    AudioDevice hidden = storedDevice("hidden-mic", "Hidden", true, false, 0);
    // Hidden from the input list yet ranked 0. The expectations below show that visibility does
    // not keep a device from winning by priority.
    hidden.isInputVisible = false;
    store(hidden);
    store(storedDevice("visible-mic", "Visible", true, false, 1));
    store(storedDevice("speaker", "Speaker", false, true, kNoPriority, 0));
    runCycle();
    EXPECT_EQ(sim_->defaultDevice(true), hiddenMic);
    EXPECT_EQ(sim_->defaultDevice(false), speaker);
    // Both directions are chosen in one cycle, input before output, each from its own priority
    // field.
    expectInOrder({QStringLiteral("[MANAGER] - Tavimor will change input to ") + QString::number(hiddenMic),
                   QStringLiteral("[MANAGER] - Tavimor will change output to ") + QString::number(speaker)});
}

TEST_F(SelectionTest, DeviceConnectedUnderAnAliasIsWrittenByItsStoredId)
{
    // Connected under the alias uid only. The record lives under "headset" and is tied to the
    // alias by storeAlias.
    const AudioObjectID headset = addDevice("headset-alias", "Headset", mono, stereo);
    store(storedDevice("headset", "Headset", true, true, 0, 0));
    storeAlias("headset-alias", "headset");
    // Refreshes the records from the hardware before selectDevice is called directly, since no
    // cycle has run yet.
    manager_->updateAvailableDevices(false);
    // The headset is already the input default. The expected lines show the change announced and
    // then skipped, with no write.
    sim_->setDefaultFromOutside(true, headset);

    manager_->selectDevice(DeviceType::input);
    expectInOrder({
        QStringLiteral("Selecting highest priority connected input device: Headset (uid: headset [alias: headset-alias]; "
                       "id: 0). Current device id: ") + QString::number(headset),
        QStringLiteral("[MANAGER] - Tavimor will change input to ") + QString::number(headset),
        QStringLiteral("Input already selected. Skipping change"),
    });
    // No write was made, so no own-change mark is left.
    EXPECT_FALSE(manager_->isInternalInputChange());
    EXPECT_EQ(manager_->inputSelectionReason(), DeviceSelectionReason::devicePriority);

    // Not the default: written with its stored ID.
    sim_->setDefaultFromOutside(false, addDevice("speaker", "Speaker", none, stereo));
    manager_->selectDevice(DeviceType::output);
    EXPECT_EQ(sim_->defaultDevice(false), headset);
    EXPECT_TRUE(messages().contains(QStringLiteral("Tavimor updated audio output. output device uid: headset [alias: headset-alias]")));
}

TEST_F(SelectionTest, LockWinsOverPriority)
{
    const AudioObjectID best = addDevice("best", "Best", none, stereo);
    const AudioObjectID locked = addDevice("locked", "Locked", none, stereo);
    store(storedDevice("best", "Best", false, true, kNoPriority, 0));
    store(storedDevice("locked", "Locked", false, true, kNoPriority, 1));
    // The lock names the lower-ranked device while the best one is the default. The lock is
    // expected to win and to be reported as the selection reason.
    manager_->setLockedOutputUid(QStringLiteral("locked"));
    sim_->setDefaultFromOutside(false, best);
    runCycle();

    EXPECT_EQ(sim_->defaultDevice(false), locked);
    EXPECT_EQ(manager_->outputSelectionReason(), DeviceSelectionReason::locked);
    expectInOrder({
        QStringLiteral("[MANAGER] - Updating selected devices\n\t- lockedInput: -\n\t- lockedOutput: locked"),
        QStringLiteral("Locked output device needs updating: Locked (uid: locked)"),
        QStringLiteral("[MANAGER] - Tavimor will change output to ") + QString::number(locked),
        QStringLiteral("Tavimor updated audio output. output device uid: locked"),
    });

    // On the next cycle the locked device is already the default, so the last line says so and
    // nothing is written.
    runCycle();
    EXPECT_EQ(messages().last(), QStringLiteral("Locked output device is already selected: Locked"));
}

// Whether a "gone" record exists and whether it is marked connected when the lock names it.
struct InvalidLockCase {
    const char* name;
    bool stored;
    bool connected;
};

class InvalidLockTest : public SelectionTest, public ::testing::WithParamInterface<InvalidLockCase> {};

TEST_P(InvalidLockTest, LockIsClearedAndPriorityDecidesInTheSameCall)
{
    const InvalidLockCase& c = GetParam();
    const AudioObjectID mic = addDevice("mic", "Mic", mono, none);
    store(storedDevice("mic", "Mic", true, false, 0));
    if (c.stored) store(storedDevice("gone", "Gone", true, false, 1));
    manager_->updateAvailableDevices(false);
    if (c.connected) {
        realm_->write([&] {
            AudioDevice gone = *record("gone");
            gone.isConnected = true; // connected, yet without a hardware ID
            realm_->update(gone);
        });
    }
    // Locks a uid that is either unknown or stored but not connected; the mic is the only usable
    // input.
    manager_->setLockedInputUid(QStringLiteral("gone"));
    manager_->selectDevice(DeviceType::input);

    // Within this one selectDevice call the lock is expected to be cleared, an update scheduled,
    // and the mic then written by priority.
    expectInOrder({
        QStringLiteral("⚠️ WARNING - Locked input device gone is not connected or invalid, clearing lock"),
        QStringLiteral("🔓 Unlocked input device"),
        QStringLiteral("INFO - Scheduling update state"),
        QStringLiteral("[MANAGER] - Tavimor will change input to ") + QString::number(mic),
    });
    EXPECT_FALSE(manager_->lockedInputUid());
    // Clearing the lock also removes the persisted setting, not just the manager's value.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("lockedInputUid")));
    EXPECT_EQ(sim_->defaultDevice(true), mic);
    // The update scheduled while clearing is still pending, because no event loop has run since.
    EXPECT_TRUE(manager_->hasPendingUpdate());
}

// Each name becomes the test name suffix through the lambda.
INSTANTIATE_TEST_SUITE_P(Cases, InvalidLockTest,
                         ::testing::Values(InvalidLockCase{"Forgotten", false, false},
                                           InvalidLockCase{"StoredDisconnected", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Still marked connected but not listed under an ID of its own (the first cycle after a start,
// before its departure is noticed): its stored ID may name another device, so nothing is
// written through it; the lock stays for the disconnect pass to judge.
TEST_F(SelectionTest, LockOnAConnectedRecordNotListedUnderItsIdIsPassedOverNotCleared)
{
    const AudioObjectID mic = addDevice("mic", "Mic", mono, none);
    const AudioObjectID other = addDevice("other", "Other", mono, none);
    store(storedDevice("mic", "Mic", true, false, 0));
    store(storedDevice("other", "Other", true, false, 2));
    manager_->updateAvailableDevices(false);
    // Two stale IDs: 0, which names no device, and the ID of the other connected mic. In neither
    // case may the lock write through the stored ID.
    for (std::int32_t staleId : {0, std::int32_t(other)}) {
        AudioDevice gone = storedDevice("gone", "Gone", true, false, 1);
        gone.isConnected = true;
        gone.id = staleId;
        // The first pass adds the record and the second updates it, so both passes lock the same
        // uid.
        realm_->write([&] {
            if (record("gone"))
                realm_->update(gone);
            else
                realm_->add(gone);
        });
        manager_->setLockedInputUid(QStringLiteral("gone"));
        // The other mic is made the default, so passing over the lock has to end in a priority
        // write to the mic.
        sim_->setDefaultFromOutside(true, other);
        manager_->selectDevice(DeviceType::input);

        EXPECT_TRUE(messages().contains(
            QStringLiteral("⚠️ WARNING - Locked input device gone is not listed now, selecting by priority")));
        // The lock survives both passes; only the log warns that it is not listed now.
        EXPECT_EQ(manager_->lockedInputUid(), QStringLiteral("gone")) << staleId;
        EXPECT_EQ(sim_->defaultDevice(true), mic) << staleId;
    }
}

TEST_F(SelectionTest, NoConnectedDeviceWithTheDirectionWritesNothingAndKeepsTheReason)
{
    addDevice("speaker", "Speaker", none, stereo);
    store(storedDevice("speaker", "Speaker", false, true, kNoPriority, 0));
    // With no input device connected, the cycle is expected to leave the locked reason untouched
    // and to log no input selection.
    manager_->setDefaultInput(0, DeviceSelectionReason::locked); // 0 is already the input default
    runCycle();
    EXPECT_EQ(manager_->inputSelectionReason(), DeviceSelectionReason::locked);
    EXPECT_TRUE(messagesStartingWith(QStringLiteral("Selecting highest priority connected input")).isEmpty());
}

struct FailedWriteCase {
    const char* name;
    bool refuse;      // else accepted without taking effect
    OSStatus logged;  // the status the failure lines show
    bool flagLeftSet; // a refused write causes no notification; an accepted one may still
};

class FailedWriteTest : public SelectionTest, public ::testing::WithParamInterface<FailedWriteCase> {};

TEST_P(FailedWriteTest, FailureIsLoggedTheReasonRestoredAndAnUpdateRequested)
{
    const FailedWriteCase& c = GetParam();
    const AudioObjectID mic = addDevice("mic", "Mic", mono, none);
    store(storedDevice("mic", "Mic", true, false, 0));
    manager_->updateAvailableDevices(false);
    // Locked on the mic. After the failure the reason is nonetheless expected to read
    // devicePriority, as the assertion below checks.
    manager_->setLockedInputUid(QStringLiteral("mic"));
    if (c.refuse)
        sim_->failNextDefaultWrite(c.logged);
    else
        sim_->ignoreNextDefaultWrite();
    manager_->selectDevice(DeviceType::input);

    // Failure is judged by reading the default back: "actual selected id: 0". For a refused write
    // both lines show -50. For one accepted without effect, the ERROR line shows status 0 and the
    // WARNING line shows -1.
    expectInOrder({
        QStringLiteral("ERROR - failed to update selected input. attempted device id: ") + QString::number(mic) +
            QStringLiteral("; actual selected id: 0; input device uid mic. OS status: ") +
            QString::number(c.refuse ? c.logged : 0),
        QStringLiteral("⚠️ WARNING - failed to set selected input device: ") + QString::number(c.logged) +
            QStringLiteral(". updating state to retry"),
        QStringLiteral("INFO - Scheduling update state"),
    });
    EXPECT_EQ(manager_->inputSelectionReason(), DeviceSelectionReason::devicePriority);
    // A refused write leaves no own-change mark. An accepted one keeps the mark, since its
    // notification may still come.
    EXPECT_EQ(manager_->isInternalInputChange(), c.flagLeftSet);
    // The retry is requested as an update still pending when selectDevice returns.
    EXPECT_TRUE(manager_->hasPendingUpdate());
}

// Refused: status -50, mark cleared. AcceptedWithoutEffect: no status from the write, -1 in the
// warning, mark kept.
INSTANTIATE_TEST_SUITE_P(Cases, FailedWriteTest,
                         ::testing::Values(FailedWriteCase{"Refused", true, -50, false},
                                           FailedWriteCase{"AcceptedWithoutEffect", false, -1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelectionTest, RefusedOutputWriteUsesTheOutputWarningText)
{
    const AudioObjectID speaker = addDevice("speaker", "Speaker", none, stereo);
    store(storedDevice("speaker", "Speaker", false, true, kNoPriority, 0));
    manager_->updateAvailableDevices(false);
    sim_->failNextDefaultWrite(-50);
    // A direct write hands back the refusal status unchanged. For output the failure line is a
    // WARNING, not the ERROR used for input.
    EXPECT_EQ(manager_->setDefaultOutput(speaker, DeviceSelectionReason::devicePriority), -50);
    EXPECT_EQ(messages().last(), QStringLiteral("⚠️ WARNING - failed to update selected output. attempted device id: ") +
                                     QString::number(speaker) +
                                     QStringLiteral("; actual selected id: 0; output device uid speaker. OS status: -50"));
}

// A layer whose server answers after the write call has returned: the selection learns the
// outcome from the layer's event and handles it as it handles an answer given at once.
struct LateOutcomeCase {
    const char* name;
    OSStatus outcome;
    // Carries a %1 placeholder, filled with the speaker's ID when counted.
    QString lastLine; // after the outcome arrives
    DeviceSelectionReason reason;
    bool retried;
};

class LateOutcomeTest : public SelectionTest, public ::testing::WithParamInterface<LateOutcomeCase> {};

TEST_P(LateOutcomeTest, TheOutcomeIsHandledWhenItArrives)
{
    const LateOutcomeCase& c = GetParam();
    const AudioObjectID speaker = addDevice("speaker", "Speaker", none, stereo);
    store(storedDevice("speaker", "Speaker", false, true, kNoPriority, 0));
    manager_->updateAvailableDevices(false);
    // From here writes return at once and their outcome waits until settleDefaultWrites delivers
    // it.
    sim_->answerDefaultWritesLater(true);
    manager_->selectDevice(DeviceType::output);

    // Sent, not answered: nothing is judged yet.
    EXPECT_EQ(messages().last(), QStringLiteral("[MANAGER] - Tavimor will change output to ") + QString::number(speaker));
    // The reason and the own-change mark are set when the write is sent, before any outcome is
    // known.
    EXPECT_EQ(manager_->outputSelectionReason(), DeviceSelectionReason::devicePriority);
    EXPECT_TRUE(manager_->isInternalOutputChange());
    const QString retry = QStringLiteral("⚠️ WARNING - failed to set selected output device: -50. updating state to retry");
    EXPECT_EQ(count(retry), 0);

    // Delivers the outcome; the short spin lets the layer's event reach the manager.
    sim_->settleDefaultWrites(c.outcome);
    testsupport::spinEventLoop(5);
    EXPECT_EQ(count(c.lastLine.arg(speaker)), 1);
    EXPECT_EQ(manager_->outputSelectionReason(), c.reason);
    EXPECT_EQ(count(retry), c.retried ? 1 : 0);
    if (c.retried) {
        EXPECT_EQ(messages().last(), QStringLiteral("INFO - Scheduling update state"));
    }
    // A refusal causes no notification, so the next one is not ours.
    if (c.outcome != noErr) {
        EXPECT_FALSE(manager_->isInternalOutputChange());
    }
}

// Applied: noErr, updated line, no retry. Refused: -50, failure line, one retry scheduled. The
// reason reads devicePriority in both.
INSTANTIATE_TEST_SUITE_P(
    Cases, LateOutcomeTest,
    ::testing::Values(LateOutcomeCase{"Applied", noErr, QStringLiteral("Tavimor updated audio output. output device uid: speaker"),
                                      DeviceSelectionReason::devicePriority, false},
                      LateOutcomeCase{"Refused", -50,
                                      QStringLiteral("⚠️ WARNING - failed to update selected output. attempted device id: "
                                                     "%1; actual selected id: 0; output device uid speaker. OS status: -50"),
                                      DeviceSelectionReason::devicePriority, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelectionTest, AWriteStillUnansweredIsReplacedByTheNextOne)
{
    const AudioObjectID speaker = addDevice("speaker", "Speaker", none, stereo);
    const AudioObjectID headset = addDevice("headset", "Headset", none, stereo);
    const AudioObjectID tv = addDevice("tv", "TV", none, stereo);
    store(storedDevice("speaker", "Speaker", false, true, kNoPriority, 0));
    store(storedDevice("headset", "Headset", false, true, kNoPriority, 1));
    store(storedDevice("tv", "TV", false, true, kNoPriority, 2));
    // The cycles the additions asked for run first: they make the speaker the default.
    settle();
    ASSERT_EQ(sim_->defaultDevice(false), speaker);
    // Every write from here waits for settleDefaultWrites, so two writes can be outstanding at
    // once.
    sim_->answerDefaultWritesLater(true);

    struct Case {
        const char* name;
        AudioObjectID replaced;
        AudioObjectID next; // the speaker is the default while both writes wait
    };
    // The replacing write goes either to a third device or back to the current default. The second
    // case checks that replacing with the unchanged default still cancels the waiting headset
    // write.
    for (const Case& c : {Case{"by another device", headset, tv}, Case{"by the current default", headset, speaker}}) {
        SCOPED_TRACE(c.name);
        manager_->setDefaultOutput(c.replaced, DeviceSelectionReason::devicePriority);
        // Sent before the first is answered. Only this write's result is expected to take effect
        // and be logged, with the locked reason.
        manager_->setDefaultOutput(c.next, DeviceSelectionReason::locked);
        sim_->settleDefaultWrites(noErr);
        settle();
        EXPECT_EQ(sim_->defaultDevice(false), c.next);
        EXPECT_EQ(manager_->outputSelectionReason(), DeviceSelectionReason::locked);
        // The replaced headset write is never reported as applied.
        EXPECT_TRUE(messagesStartingWith(QStringLiteral("Tavimor updated audio output. output device uid: headset")).isEmpty());
        // Back to the speaker for the next case.
        manager_->setDefaultOutput(speaker, DeviceSelectionReason::devicePriority);
        sim_->settleDefaultWrites(noErr);
        settle();
    }
    // Over both cases the tv write is reported exactly once, from the first case.
    EXPECT_EQ(count(QStringLiteral("Tavimor updated audio output. output device uid: tv")), 1);
}

TEST_F(SelectionTest, WriteOfADeviceWithoutRecordNamesItNull)
{
    const AudioObjectID stranger = addDevice("stranger", "Stranger", none, stereo);
    // A device with no stored record can still be written; the log names its uid "null?".
    EXPECT_EQ(manager_->setDefaultOutput(stranger, DeviceSelectionReason::devicePriority), noErr);
    EXPECT_EQ(messages().last(), QStringLiteral("Tavimor updated audio output. output device uid: null?"));
}

TEST_F(SelectionTest, RefusedWriteIsRetriedEveryCycleAndLeavesNoOwnChangeMark)
{
    const AudioObjectID mic = addDevice("mic", "Mic", mono, none);
    store(storedDevice("mic", "Mic", true, false, 0));
    // Devices added after start trigger cycles on their own. Every one of them rewrites and fails,
    // which the write count below waits for.
    sim_->failDefaultWrites(-50);
    // Every retry writes again; its repeated log lines are held back after the second.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sim_->defaultWriteCount() >= 3; }, 30000));
    EXPECT_GE(count(QStringLiteral("⚠️ WARNING - failed to set selected input device: -50. updating state to retry")), 1);
    // Refused writes cause no notification, so no own-change mark is left behind.
    EXPECT_FALSE(manager_->isInternalInputChange());
    // std::nullopt stops the simulated failures; the next retry succeeds and also updates the
    // selection the UI reads.
    sim_->failDefaultWrites(std::nullopt);
    settle();
    EXPECT_EQ(sim_->defaultDevice(true), mic);
    EXPECT_EQ(manager_->UiSelectedInputId(), mic);
}

TEST_F(SelectionTest, ReorderedPrioritiesAreWrittenByTheNextSelection)
{
    const AudioObjectID first = addDevice("first", "First", none, stereo);
    const AudioObjectID second = addDevice("second", "Second", none, stereo);
    store(storedDevice("first", "First", false, true, kNoPriority, 0));
    store(storedDevice("second", "Second", false, true, kNoPriority, 1));
    runCycle();
    EXPECT_EQ(sim_->defaultDevice(false), first);
    // Both priorities are swapped inside one realm write, so no selection sees a half-swapped
    // order.
    realm_->write([&] {
        for (auto [uid, priority] : {std::pair{"first", 1}, std::pair{"second", 0}}) {
            AudioDevice device = *record(QString::fromLatin1(uid));
            device.outputPriority = priority;
            realm_->update(device);
        }
    });
    // Called directly, without a scheduled cycle, and expected to write the newly first-ranked
    // device at once.
    manager_->updateSelectedDevices();
    EXPECT_EQ(sim_->defaultDevice(false), second);
}

} // namespace
} // namespace enginetest
