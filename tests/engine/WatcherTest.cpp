// The engine driven through the hardware listeners, as the desktop's audio system drives it.
#include "engine/AudioDeviceWatcher.h"
#include "tests/engine/EngineFixture.h"

namespace enginetest {
namespace {

// Logged once for each device-list notification the watcher gets. Devices added before
// watchHardware() add nothing to this count.
const QString devicesChanged = QStringLiteral("[WATCHER] - audio devices changed");
// Marks one update cycle of the manager. Tests take a baseline count first, so startup cycles are
// left out of the comparison.
const QString updating = QStringLiteral("INFO - Updating state");

class WatcherTest : public EngineTest {
protected:
    // A speaker and a microphone, known and connected, the defaults settled.
    void startWithSpeakerAndMic()
    {
        // The third and fourth arguments give input and output streams. The speaker gets output
        // only and the mic gets input only.
        speaker_ = addDevice("speaker", "Speaker", none, stereo);
        mic_ = addDevice("mic", "Mic", mono, none);
        // Stored before startManager() runs. Output priority 0 for the speaker and input priority
        // 0 for the mic are what the two asserts below expect to make them the defaults.
        store(storedDevice("speaker", "Speaker", false, true, kNoPriority, 0));
        store(storedDevice("mic", "Mic", true, false, 0));
        startManager();
        watchHardware();
        // Lets the startup work drain, so the asserts and the baselines in the tests see a settled
        // state.
        settle();
        // defaultDevice(false) reads the output default and defaultDevice(true) reads the input
        // default.
        ASSERT_EQ(sim_->defaultDevice(false), speaker_);
        ASSERT_EQ(sim_->defaultDevice(true), mic_);
    }

    AudioObjectID speaker_ = 0;
    AudioObjectID mic_ = 0;
};

TEST_F(WatcherTest, RegistrationLinesAreLoggedEvenWhenRefused)
{
    // With no backend the registrations cannot take hold. The test expects their set-up lines
    // anyway, exactly these three, in call order.
    audio::setAudioHardwareBackend(nullptr);
    AudioDeviceWatcher watcher;
    watcher.setupAudioDevicesListener();
    watcher.setupDefaultInputListener();
    watcher.setupDefaultOutputListener();
    EXPECT_EQ(messages(), (QStringList{QStringLiteral("Audio devices listener set up"),
                                       QStringLiteral("Default input listener set up"),
                                       QStringLiteral("Default output listener set up")}));
}

struct HeadsetCase {
    const char* name;
    bool olderNamesake; // a stored device of the same name ranks first in output
    // Expected ranks of the new headset. In the namesake case they equal the stored namesake's
    // ranks (input 1, output 0), not the next free ones.
    std::int64_t inputPriority;
    std::int64_t outputPriority;
    bool becomesDefaultOutput;
};

class HeadsetRoadTest : public WatcherTest, public ::testing::WithParamInterface<HeadsetCase> {};

TEST_P(HeadsetRoadTest, PluggedInHeadsetIsStoredRankedAndWrittenOnlyWhereItRanksFirst)
{
    const HeadsetCase& c = GetParam();
    if (c.olderNamesake) store(storedDevice("old-usb-headset", "USB Headset", true, true, 1, 0));
    startWithSpeakerAndMic();
    // Baselines taken after startup, so only the plug-in's cycles and writes are compared.
    const int cyclesBefore = count(updating);
    const int writesBefore = sim_->defaultWriteCount();

    // One plug-in raises a burst: the device list, then a profile change of the same device.
    const AudioObjectID headset = addDevice("usb-Generic_USB_Headset-00", "USB Headset", mono, stereo);
    // A second notification for the same device. Both land before one settle(), so they form one
    // burst.
    sim_->setStreams(headset, mono, stereo);
    settle();

    // Two notifications and two device changes collapse into a single update cycle.
    EXPECT_EQ(count(devicesChanged), 2);
    EXPECT_EQ(count(QStringLiteral("[MANAGER] - Device changed")), 2);
    EXPECT_EQ(count(updating) - cyclesBefore, 1);
    const AudioDevice stored = *record("usb-Generic_USB_Headset-00");
    EXPECT_EQ(stored.inputPriority, c.inputPriority);
    EXPECT_EQ(stored.outputPriority, c.outputPriority);
    // The mic keeps input rank 0, so the headset's input rank of 1 leaves the input default on the
    // mic.
    EXPECT_EQ(record("mic")->inputPriority, 0);

    EXPECT_EQ(sim_->defaultDevice(true), mic_);
    EXPECT_EQ(sim_->defaultDevice(false), c.becomesDefaultOutput ? headset : speaker_);
    // One write when the headset ranks first in output, none otherwise. The speaker default is not
    // rewritten.
    EXPECT_EQ(sim_->defaultWriteCount() - writesBefore, c.becomesDefaultOutput ? 1 : 0);
    EXPECT_EQ(manager_->UiSelectedOutputId(), c.becomesDefaultOutput ? headset : speaker_);
    if (c.becomesDefaultOutput) {
        // The engine's own write comes back as a selected-output notification. That notification
        // is ignored, and the UI selection is set directly.
        expectInOrder({
            QStringLiteral("Tavimor updated audio output. output device uid: usb-Generic_USB_Headset-00"),
            QStringLiteral("[WATCHER] - selected output changed"),
            QStringLiteral("info: ignoring output change - triggered by Tavimor"),
            QStringLiteral("INFO - Updating UI selected output to ") + QString::number(headset),
        });
        // The internal-change flag is clear again after its echo was consumed, so a later outside
        // change would be handled.
        EXPECT_FALSE(manager_->isInternalOutputChange());
        EXPECT_EQ(count(updating) - cyclesBefore, 1); // the own change brought no cycle
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeadsetRoadTest,
                         ::testing::Values(HeadsetCase{"FirstTimeRanksLast", false, 1, 1, false},
                                           HeadsetCase{"NamesakeRanksFirstInOutput", true, 1, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WatcherTest, DefaultChangedFromOutsideIsPutBack)
{
    startWithSpeakerAndMic();
    const AudioObjectID other = addDevice("other", "Other", mono, stereo);
    settle();
    // The input default is moved away from the mic, as a desktop control would move it.
    sim_->setDefaultFromOutside(true, other);
    settle();

    EXPECT_EQ(sim_->defaultDevice(true), mic_);
    // One cycle puts the mic back, and the echo of that write is then ignored rather than starting
    // another cycle.
    expectInOrder({
        QStringLiteral("[WATCHER] - selected input changed"),
        QStringLiteral("Selected input changed"),
        updating,
        QStringLiteral("Tavimor updated audio input. input device uid: mic"),
        QStringLiteral("[WATCHER] - selected input changed"),
        QStringLiteral("info: ignoring input change - triggered by Tavimor"),
    });
    EXPECT_EQ(manager_->UiSelectedInputId(), mic_);
}

TEST_F(WatcherTest, LockWinsUntilItsDeviceLeaves)
{
    startWithSpeakerAndMic();
    const AudioObjectID headset = addDevice("headset", "Headset", mono, stereo);
    settle();
    // Locking must succeed with noErr before the outside change is tried.
    ASSERT_EQ(manager_->lockDevice(DeviceType::output, headset), noErr);
    settle();
    // An outside move to the speaker, which ranks first by priority, still loses to the lock.
    sim_->setDefaultFromOutside(false, speaker_);
    settle();
    EXPECT_EQ(sim_->defaultDevice(false), headset);
    EXPECT_EQ(manager_->outputSelectionReason(), DeviceSelectionReason::locked);

    // Removing the locked device clears the lock and drops its id. The output default then falls
    // back by priority, so the reason changes from locked to devicePriority.
    sim_->removeDevice(headset);
    settle();
    expectInOrder({
        QStringLiteral("[⭕ DISCONNECTED] Headset (uid: headset);"),
        QStringLiteral("🔓 Clearing output lock - locked device disconnected"),
        QStringLiteral("🔓 Unlocked output device"),
        QStringLiteral("🚨 DELETING device's currentAliasUid and id ") + QString::number(headset) +
            QStringLiteral(" for Headset (uid: headset)"),
    });
    EXPECT_FALSE(manager_->lockedOutputUid());
    EXPECT_EQ(sim_->defaultDevice(false), speaker_);
    EXPECT_EQ(manager_->outputSelectionReason(), DeviceSelectionReason::devicePriority);
}

TEST_F(WatcherTest, RefusedWriteLeavesNoFlagSoTheNextNotificationIsNotIgnored)
{
    startWithSpeakerAndMic();
    const AudioObjectID other = addDevice("other", "Other", mono, none);
    settle();
    // Only the next default write is refused, with this status. The status is expected back in the
    // error line.
    sim_->failNextDefaultWrite(-50);
    sim_->setDefaultFromOutside(true, other); // the engine's attempt to put the mic back is refused
    // Polls until the error has been logged once, naming the attempted id, the actual one and the
    // status.
    ASSERT_TRUE(testsupport::waitUntil([&] { return count(QStringLiteral("ERROR - failed to update selected input. "
                                                                         "attempted device id: ") +
                                                          QString::number(mic_) + QStringLiteral("; actual selected id: ") +
                                                          QString::number(other) +
                                                          QStringLiteral("; input device uid mic. OS status: -50")) == 1; }));
    // A refused write must not leave the flag set. Otherwise the next outside notification would
    // be taken for the engine's own and ignored.
    EXPECT_FALSE(manager_->isInternalInputChange());
    settle(); // the retry 0.1 s later succeeds
    EXPECT_EQ(sim_->defaultDevice(true), mic_);
    // Only the outside change started a cycle.
    EXPECT_EQ(count(QStringLiteral("Selected input changed")), 1);
}

TEST_F(WatcherTest, NotificationsForADestroyedManagerAreDropped)
{
    startWithSpeakerAndMic();
    // The watcher outlives the manager. Its notification for the late device is still logged once,
    // but nothing further happens.
    manager_.reset();
    addDevice("late", "Late", mono, none);
    testsupport::spinEventLoop(20);
    EXPECT_EQ(count(devicesChanged), 1);
}

} // namespace
} // namespace enginetest
