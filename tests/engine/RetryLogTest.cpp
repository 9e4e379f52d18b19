// A default write that keeps failing: retried every 0.1 s, logged in full once, then held
// back to growing intervals, and closed by one line when it stops failing. Also the
// debounce timer's precision and its longest deferral.
#include "store/Log.h"
#include "tests/engine/EngineFixture.h"

#include <QElapsedTimer>

#include <functional>

namespace enginetest {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

const QString updating = QStringLiteral("INFO - Updating state");
const QString inputWarning = QStringLiteral("⚠️ WARNING - failed to set selected input device: -50. updating state to retry");

// A clock that moves only when told.
struct FakeClock {
    TimePoint now{};
    RetryLogDamper::Clock function()
    {
        return [this] { return now; };
    }
};

// One cycle through a damper alone, as the manager drives it, with a failed write.
void failingCycle(RetryLogDamper& damper, const QStringList& lines, bool isRetry = true)
{
    damper.cycleStarted(isRetry);
    for (const QString& line : lines) damper.logRoutine(line);
    damper.writeFailed(DeviceType::output);
    damper.cycleEnded();
}

class RetryLogTest : public EngineTest {
protected:
    // The messages of the first cycle that failed to write the default input: from its
    // "Updating state" line up to the next.
    QStringList firstFailingCycle() const
    {
        const QStringList all = messages();
        const qsizetype failure = all.indexOf(inputWarning);
        if (failure < 0) return {};
        const qsizetype start = all.lastIndexOf(updating, failure);
        const qsizetype end = all.indexOf(updating, failure);
        return all.mid(start, end < 0 ? -1 : end - start);
    }
};

TEST_F(RetryLogTest, RetriesGoOnEveryCycleWhileTheirRepeatedLinesAreHeldBack)
{
    const AudioObjectID mic = addDevice("mic", "Mic", mono, none);
    store(storedDevice("mic", "Mic", true, false, 0));
    sim_->failDefaultWrites(-50);
    startManager();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sim_->defaultWriteCount() >= 6; }, 30000));
    EXPECT_EQ(count(inputWarning), 2) << "the first failure and its first retry as always, then held back";
    EXPECT_EQ(count(QStringLiteral("ERROR - failed to update selected input. attempted device id: ") +
                    QString::number(mic) + QStringLiteral("; actual selected id: 0; input device uid mic. OS status: -50")),
              2);
    EXPECT_TRUE(manager_->retryLog().isDamping());

    sim_->failDefaultWrites(std::nullopt);
    settle();
    EXPECT_EQ(sim_->defaultDevice(true), mic);
    const QStringList closing = messagesStartingWith(QStringLiteral("INFO - default input device set after "));
    ASSERT_EQ(closing.size(), 1);
    EXPECT_TRUE(closing.first().endsWith(QStringLiteral(" failed attempts")));
    EXPECT_FALSE(manager_->retryLog().isDamping());

    // Written in full again once the run of failures is over.
    const qsizetype before = count(updating);
    manager_->scheduleUpdateState();
    settle();
    EXPECT_EQ(count(updating), before + 1);
}

TEST_F(RetryLogTest, ARunOfFailuresThatEndsWithoutAWriteSaysSo)
{
    const AudioObjectID mic = addDevice("mic", "Mic", mono, none);
    store(storedDevice("mic", "Mic", true, false, 0));
    sim_->failDefaultWrites(-50);
    startManager();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sim_->defaultWriteCount() >= 3; }, 30000));
    sim_->removeDevice(mic);
    settle();
    EXPECT_EQ(messagesStartingWith(QStringLiteral("INFO - default input device no longer retried after ")).size(), 1);
    EXPECT_FALSE(manager_->retryLog().isDamping());
}

TEST_F(RetryLogTest, RepeatsAreWrittenAtGrowingIntervalsWithTheirCount)
{
    FakeClock clock;
    RetryLogDamper damper(clock.function());
    const QStringList lines{QStringLiteral("A line every cycle")};
    failingCycle(damper, lines); // written in full, as is its first retry: the run starts there
    failingCycle(damper, lines);

    struct Step {
        std::chrono::milliseconds at;
        bool written;
        const char* text;
    };
    // After those two (at 0), one cycle each 100 ms.
    const Step steps[] = {
        {100ms, false, nullptr},
        {9900ms, false, nullptr},
        {10000ms, true, "A line every cycle (repeated 100 times)"},
        {29900ms, false, nullptr},
        {30000ms, true, "A line every cycle (repeated 200 times)"},
        {70000ms, true, "A line every cycle (repeated 400 times)"},
    };
    std::chrono::milliseconds at{0};
    for (const Step& step : steps) {
        const qsizetype before = messages().size();
        while (at < step.at) {
            at += 100ms;
            clock.now = TimePoint(at);
            failingCycle(damper, lines);
        }
        const QStringList now = messages().mid(before);
        SCOPED_TRACE(step.at.count());
        if (step.written) {
            EXPECT_EQ(now, QStringList{QString::fromUtf8(step.text)});
        } else {
            EXPECT_TRUE(now.isEmpty()) << now.join(QLatin1Char('\n')).toStdString();
        }
    }

    // A line new to the run is written at once.
    damper.cycleStarted(true);
    damper.logRoutine(QStringLiteral("Something else"));
    EXPECT_EQ(messages().last(), QStringLiteral("Something else"));
}

// While the retries are held back, the same routine lines are written in full by a cycle that
// something else asked for, and when they come from outside any retry cycle.
TEST_F(RetryLogTest, RoutineLinesOutsideTheRetriesAreNeverHeldBack)
{
    FakeClock clock;
    RetryLogDamper damper(clock.function());
    const QString line = QStringLiteral("A line every cycle");
    for (int i = 0; i < 3; ++i) failingCycle(damper, {line});
    ASSERT_TRUE(damper.isDamping());
    const qsizetype before = count(line);

    failingCycle(damper, {line}); // a retry: held back
    failingCycle(damper, {line}, false);
    failingCycle(damper, {line}, false);
    damper.logRoutine(line); // between cycles, as a user's lock writes it
    failingCycle(damper, {line}); // a retry again: held back

    EXPECT_EQ(count(line), before + 3);
    EXPECT_TRUE(messagesStartingWith(line + QStringLiteral(" (repeated")).isEmpty());
}

TEST_F(RetryLogTest, AnHourOfFailingRetriesOnTenDevicesGrowsTheLogByLessThan100KB)
{
    // The lines of a real failing cycle: ten devices, the best one refusing to be the default.
    for (int i = 0; i < 10; ++i) {
        const std::string uid = "alsa_input.usb-Vendor_Microphone_" + std::to_string(i) + "-00.mono-fallback";
        addDevice(uid, "USB Microphone " + std::to_string(i), mono, none);
        store(storedDevice(QString::fromStdString(uid), QStringLiteral("USB Microphone ") + QString::number(i), true,
                           false, i));
    }
    sim_->failDefaultWrites(-50);
    startManager();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sim_->defaultWriteCount() >= 2; }, 30000));
    const QStringList cycle = firstFailingCycle();
    ASSERT_GT(cycle.size(), 15);
    manager_.reset();

    // An hour of cycles 0.1 s apart, on a clock of its own.
    FakeClock clock;
    RetryLogDamper damper(clock.function());
    const qsizetype before = logs_.text().toUtf8().size();
    for (int i = 0; i < 36'000; ++i) {
        clock.now = TimePoint(std::chrono::milliseconds(100) * i);
        failingCycle(damper, cycle);
    }
    const qsizetype grown = logs_.text().toUtf8().size() - before;
    RecordProperty("logGrowthBytes", int(grown));
    EXPECT_LT(grown, 100 * 1024);
    EXPECT_GT(grown, 0);
}

// Events while a default write keeps failing: each is logged every time it happens, not held
// back as a repeat of the retry loop's lines.
TEST_F(RetryLogTest, OtherEventsAreLoggedEveryTimeWhileTheRetriesAreHeldBack)
{
    addDevice("mic", "Mic", mono, none);
    store(storedDevice("mic", "Mic", true, false, 0));
    sim_->failDefaultWrites(-50);
    startManager();
    watchHardware();
    ASSERT_TRUE(testsupport::waitUntil([&] { return manager_->retryLog().isDamping(); }, 30000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return sim_->defaultWriteCount() >= 4; }, 30000));

    AudioObjectID speaker = 0;
    struct OutsideEvent {
        const char* name;
        std::function<void()> happen;
        QStringList lines; // each written once more every time the event happens
    };
    const OutsideEvent events[] = {
        {"a device arrives",
         [&] { speaker = addDevice("speaker", "Speaker", none, stereo); },
         {QStringLiteral("[WATCHER] - audio devices changed"), QStringLiteral("[🟢 CONNECTED] Speaker uid: speaker;")}},
        {"the device leaves",
         [&] { sim_->removeDevice(speaker); },
         {QStringLiteral("[WATCHER] - audio devices changed"), QStringLiteral("[⭕ DISCONNECTED] Speaker (uid: speaker);")}},
        {"an unlock", [&] { manager_->unlockDevice(DeviceType::output); },
         {QStringLiteral("🔓 Unlocked output device")}},
        {"a lock of a device that is not there", [&] { manager_->lockDevice(DeviceType::input, 4242); },
         {QStringLiteral("Lock NOT updated")}},
        {"a second start", [] { log(QStringLiteral("INFO - Tavimor was started again: opening the menu-bar window")); },
         {QStringLiteral("INFO - Tavimor was started again: opening the menu-bar window")}},
        {"a round asked for by something else", [&] { manager_->scheduleUpdateState(); },
         {QStringLiteral("INFO - Scheduling update state"), updating}},
    };
    for (int round = 0; round < 2; ++round) {
        for (const OutsideEvent& event : events) {
            SCOPED_TRACE(std::string(event.name) + ", round " + std::to_string(round));
            QList<qsizetype> before;
            for (const QString& line : event.lines) before << count(line);
            event.happen();
            for (qsizetype i = 0; i < event.lines.size(); ++i)
                EXPECT_TRUE(testsupport::waitUntil([&] { return count(event.lines[i]) > before[i]; }, 30000))
                    << event.lines[i].toStdString();
        }
    }
    EXPECT_TRUE(manager_->retryLog().isDamping()) << "the mic's write still fails and its retries are still held back";
}

TEST_F(RetryLogTest, TheDebouncedCycleNeverFiresEarly)
{
    AudioDeviceManager& manager = startManager();
    settle();
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer sinceRequest;
        const qsizetype before = count(updating);
        manager.scheduleUpdateState();
        sinceRequest.start();
        ASSERT_TRUE(testsupport::waitUntil([&] { return count(updating) > before; }, 30000));
        EXPECT_GE(sinceRequest.elapsed(), AudioDeviceManager::deviceChangeDebounceIntervalMs);
    }
}

TEST_F(RetryLogTest, RequestsThatKeepComingStillLetACycleRunEverySecond)
{
    const AudioObjectID speaker = addDevice("speaker", "Speaker", none, stereo);
    const AudioObjectID tv = addDevice("tv", "TV", none, stereo);
    store(storedDevice("speaker", "Speaker", false, true, kNoPriority, 0));
    store(storedDevice("tv", "TV", false, true, kNoPriority, 1));
    AudioDeviceManager& manager = startManager();
    settle();
    ASSERT_EQ(sim_->defaultDevice(false), speaker);

    // A device flapping every 30 ms for 3 s, while another client takes the default.
    sim_->setDefaultFromOutside(false, tv);
    QElapsedTimer flapping;
    flapping.start();
    bool putBackWhileFlapping = false;
    while (flapping.elapsed() < 3000) {
        manager.scheduleUpdateState();
        testsupport::spinEventLoop(30);
        putBackWhileFlapping = putBackWhileFlapping || sim_->defaultDevice(false) == speaker;
    }
    EXPECT_TRUE(putBackWhileFlapping);
    EXPECT_GE(count(updating), 3) << "the start-up cycle and at least two during the flapping";
}

} // namespace
} // namespace enginetest
