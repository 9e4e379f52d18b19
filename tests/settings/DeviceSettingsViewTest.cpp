// The Devices tab on a database of its own and a device manager over the simulated audio system.
#include "app/settings/DeviceSettingsView.h"
#include "app/VisibleDevices.h"
#include "app/settings/SegmentedControl.h"
#include "app/settings/ToggleSwitch.h"
#include "store/WriteQueue.h"
#include "tests/engine/EngineFixture.h"
#include "tests/settings/SettingsTestSupport.h"

#include <QPushButton>
#include <QSignalSpy>

#include <sqlite3.h>

#include <optional>

#include <gtest/gtest.h>

using namespace settingstest;
using enginetest::storedDevice;

namespace {

// Base classes are built in the order listed, so WithApplication is set up before EngineTest; the
// fixture adds a view over the engine's database and counters for what the view asks of its
// services.
class DeviceTabTest : private WithApplication, public enginetest::EngineTest {
protected:
    // Output priorities A 0, B 1, C 2; input priorities C 0, A 1; D hidden and disconnected.
    void storeDevices()
    {
        // The fifth and sixth arguments are the input and output priorities, as the list orders
        // below bear out: a is first for output, c first for input.
        store(storedDevice("a", "Desk Speakers", true, true, 1, 0));
        store(storedDevice("b", "HDMI", false, true, kNoPriority, 1));
        store(storedDevice("c", "Headset", true, true, 0, 2));
        AudioDevice hidden = storedDevice("d", "Old Mic", true, false, 2, kNoPriority);
        // Only d's input visibility is turned off, so its Input switch reads unchecked while the
        // device is still listed.
        hidden.isInputVisible = false;
        store(hidden);
    }

    DeviceSettingsView& makeView()
    {
        // The services are fakes that record their calls: forgetting always reports success, and
        // each reselection is counted and passed on to the device manager when a test has started
        // one.
        DeviceSettingsServices services;
        services.realm = realm_.get();
        services.updateSelectedDevices = [this] {
            ++reselections;
            // manager_ stays empty in tests that never call startManager.
            if (manager_) manager_->updateSelectedDevices();
        };
        services.forgetDevices = [this](const QStringList& uids) {
            forgotten << uids;
            return true;
        };
        // Held by the fixture, so the view lives until the test ends or a later makeView replaces
        // it.
        view = std::make_unique<DeviceSettingsView>(std::move(services));
        view->resize(335, 500);
        return *view;
    }

    QStringList shownUids() const
    {
        QStringList uids;
        // The coordinator's device list is the table's row order.
        for (const AudioDevice& d : view->coordinator().devices()) uids << d.uid;
        return uids;
    }

    std::int64_t priority(const QString& uid, DeviceType type) const
    {
        // Reads the stored record; the uid must exist, because the optional is dereferenced
        // without a check.
        const std::optional<AudioDevice> d = record(uid);
        return type == DeviceType::input ? d->inputPriority : d->outputPriority;
    }

    ToggleSwitch* switchOf(int row) const
    {
        // Column 1 holds each row's visibility switch; a row without a cell widget gives null.
        QWidget* cell = view->deviceTable()->indexWidget(view->coordinator().index(row, 1));
        return cell ? cell->findChild<ToggleSwitch*>() : nullptr;
    }

    std::unique_ptr<DeviceSettingsView> view;
    int reselections = 0;
    QList<QStringList> forgotten;
};

TEST_F(DeviceTabTest, ListsEveryDeviceOfTheDirectionInPriorityOrder)
{
    storeDevices();
    makeView();
    // Tab 0 is the Output list: a, b, c by output priority 0, 1, 2; d has no output priority and
    // is absent.
    EXPECT_EQ(view->selectedTab(), 0);
    EXPECT_EQ(view->directionPicker()->selectedIndex(), 0);
    EXPECT_EQ(shownUids(), (QStringList{"a", "b", "c"}));

    // The Input segment: hidden and disconnected devices are listed too.
    view->directionPicker()->findChildren<QPushButton*>().at(1)->click();
    EXPECT_EQ(view->selectedTab(), 1);
    EXPECT_EQ(shownUids(), (QStringList{"c", "a", "d"}));
    // Row 2 is d, whose input visibility is off; row 0 is c.
    EXPECT_FALSE(switchOf(2)->isChecked());
    EXPECT_TRUE(switchOf(0)->isChecked());
}

TEST_F(DeviceTabTest, ReorderLogsWritesTheDirectionAndReselects)
{
    storeDevices();
    makeView();
    // Gap 0 is above the first row, so c moves from output priority 2 to 0, and a and b each shift
    // down by one.
    ASSERT_TRUE(view->coordinator().acceptDrop(QStringLiteral("c"), 0)); // the third to the top

    // One message covers the whole reorder: a header naming the direction, then a line per device
    // with its new index, its label and uid, and its previous priority.
    EXPECT_EQ(messagesStartingWith(QStringLiteral("Updating ")),
              QStringList{QStringLiteral("Updating output device priorities from settings view:\n"
                                         "  0. 'Headset [uid: c]' (prev 2)\n"
                                         "  1. 'Desk Speakers [uid: a]' (prev 0)\n"
                                         "  2. 'HDMI [uid: b]' (prev 1)")});
    EXPECT_EQ(priority("c", DeviceType::output), 0);
    EXPECT_EQ(priority("a", DeviceType::output), 1);
    EXPECT_EQ(priority("b", DeviceType::output), 2);
    // The other direction is untouched.
    EXPECT_EQ(priority("c", DeviceType::input), 0);
    EXPECT_EQ(priority("a", DeviceType::input), 1);
    // One reselection per reorder, through the updateSelectedDevices service.
    EXPECT_EQ(reselections, 1);
    // The table shows the order read back from the database.
    EXPECT_EQ(shownUids(), (QStringList{"c", "a", "b"}));
}

TEST_F(DeviceTabTest, ReorderInTheInputListChangesOnlyInputPriorities)
{
    storeDevices();
    makeView();
    view->setSelectedTab(1);
    // In the Input list c, a, d, dropping d at gap 0 gives d 0, c 1, a 2, while the output
    // priorities, including d's absent one, stay as stored.
    ASSERT_TRUE(view->coordinator().acceptDrop(QStringLiteral("d"), 0));
    EXPECT_EQ(priority("d", DeviceType::input), 0);
    EXPECT_EQ(priority("c", DeviceType::input), 1);
    EXPECT_EQ(priority("a", DeviceType::input), 2);
    EXPECT_EQ(priority("a", DeviceType::output), 0);
    EXPECT_EQ(priority("c", DeviceType::output), 2);
    EXPECT_EQ(priority("d", DeviceType::output), kNoPriority);
    EXPECT_TRUE(messagesStartingWith(QStringLiteral("Updating input device priorities from settings view:\n")).size() == 1);
}

TEST_F(DeviceTabTest, DropInPlaceStillRewritesAndClosesGaps)
{
    store(storedDevice("a", "A", false, true, kNoPriority, 0));
    store(storedDevice("b", "B", false, true, kNoPriority, 5));
    store(storedDevice("c", "C", false, true, kNoPriority, 9));
    makeView();
    // Priorities 0, 5 and 9 leave gaps; handing back the same order still renumbers them 0, 1, 2,
    // logs once and reselects.
    view->moveDevices({"a", "b", "c"});
    EXPECT_EQ(priority("a", DeviceType::output), 0);
    EXPECT_EQ(priority("b", DeviceType::output), 1);
    EXPECT_EQ(priority("c", DeviceType::output), 2);
    EXPECT_EQ(messagesStartingWith(QStringLiteral("Updating output")).size(), 1);
    EXPECT_EQ(reselections, 1);
}

TEST_F(DeviceTabTest, ReorderLogLinesKeepLabelsAndUidsAsTheyAre)
{
    // Percent signs followed by digits are text here, not placeholders.
    store(storedDevice("%1-uid", "Speaker 100%1", false, true, kNoPriority, 0));
    store(storedDevice("b", "Mic %2 %4", false, true, kNoPriority, 1));
    makeView();
    view->moveDevices({"b", "%1-uid"});
    // b moves first, so its line reads index 0, prev 1, and the %1 device's line reads index 1,
    // prev 0.
    EXPECT_EQ(messagesStartingWith(QStringLiteral("Updating output")),
              QStringList{QStringLiteral("Updating output device priorities from settings view:\n"
                                         "  0. 'Mic %2 %4 [uid: b]' (prev 1)\n"
                                         "  1. 'Speaker 100%1 [uid: %1-uid]' (prev 0)")});
}

TEST_F(DeviceTabTest, UnknownUidGetsNoLineAndLeavesAGap)
{
    storeDevices();
    makeView();
    // The unknown uid takes index 0 but gets no line and no record, so b, a, c take priorities 1,
    // 2, 3 and no device is left at 0.
    view->moveDevices({"gone", "b", "a", "c"});
    EXPECT_EQ(messagesStartingWith(QStringLiteral("Updating output")),
              QStringList{QStringLiteral("Updating output device priorities from settings view:\n"
                                         "  1. 'HDMI [uid: b]' (prev 1)\n"
                                         "  2. 'Desk Speakers [uid: a]' (prev 0)\n"
                                         "  3. 'Headset [uid: c]' (prev 2)")});
    EXPECT_EQ(priority("b", DeviceType::output), 1);
    EXPECT_EQ(priority("a", DeviceType::output), 2);
    EXPECT_EQ(priority("c", DeviceType::output), 3);
}

TEST_F(DeviceTabTest, FailedReorderIsToldAndTheTableKeepsTheStoredOrder)
{
    struct Case {
        const char* name;
        std::function<void()> breakWrites;
        bool logReachesTheFile;
    };
    // Created only inside the first case's breakWrites and reset right after the drop, so the
    // reads and the next case see an ordinary disk.
    std::optional<testsupport::FileSizeLimit> fullDisk;
    const Case cases[] = {
        // The database cannot grow its journal; the log cannot take its lines either.
        {"a full disk", [&fullDisk] { fullDisk.emplace(1); }, false},
        {"the database refuses the write", [this] { failWrites(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built once: the first case leaves the stored order a, b, c, so the second case starts
        // from the same rows.
        if (!view) {
            storeDevices();
            makeView();
        }
        AlertRecorder alerts;
        reselections = 0;
        // Message count before the drop, so only this case's lines are checked below.
        const qsizetype logged = messages().size();
        c.breakWrites();
        ASSERT_TRUE(view->coordinator().acceptDrop(QStringLiteral("c"), 0));
        fullDisk.reset();
        // The write failed, so c keeps output priority 2, a reselection still runs once, and the
        // table shows the stored order a, b, c instead of the dropped one.
        EXPECT_EQ(priority("c", DeviceType::output), 2);
        EXPECT_EQ(reselections, 1);
        EXPECT_EQ(shownUids(), (QStringList{"a", "b", "c"}));
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(alerts.alerts()[0].style, AlertStyle::warning);
        EXPECT_EQ(alerts.alerts()[0].messageText, QStringLiteral("The new device order could not be saved"));
        EXPECT_TRUE(alerts.alerts()[0].informativeText.endsWith(QStringLiteral("The list shows the order that is stored.")));
        if (c.logReachesTheFile) {
            const QStringList lines = messages().mid(logged);
            // The header line comes first, then the error line carrying the database's own
            // message.
            ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Updating output device priorities from settings view:\n")));
            EXPECT_TRUE(lines[1].startsWith(QStringLiteral("⚠️ ERROR - failed to save the new output device order: ")));
            EXPECT_TRUE(lines[1].contains(QStringLiteral("disk says no"))) << lines[1].toStdString();
        }
    }
}

// Another program (a user's sqlite3 shell) holds the database's write lock: the user's reorder
// and switch are not lost but written once it is free, and one reselection follows them.
TEST_F(DeviceTabTest, ChangesMadeWhileAnotherProgramHoldsTheDatabaseAreWrittenOnceItIsFree)
{
    storeDevices();
    makeView();
    // A second connection takes the database file's write lock, so the view's writes cannot commit
    // while it is held.
    testsupport::WriteLockHolder other(realm_->configuration().fileURL);
    ASSERT_TRUE(other.holds());

    view->moveDevices({"c", "a", "b"});
    view->setDeviceVisibility(QStringLiteral("a"), false);
    // Nothing is stored and nothing is reselected yet: the queued reorder and switch wait for the
    // lock.
    EXPECT_EQ(priority("c", DeviceType::output), 2);
    EXPECT_TRUE(record("a")->isOutputVisible);
    EXPECT_EQ(reselections, 0);

    other.release();
    // Waits, with a limit of 10'000, for the switch change, which was made after the reorder; the
    // reorder is checked next, and both lead to a single reselection.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !record("a")->isOutputVisible; }, 10'000));
    EXPECT_EQ(priority("c", DeviceType::output), 0);
    EXPECT_EQ(priority("a", DeviceType::output), 1);
    EXPECT_EQ(reselections, 1);
    EXPECT_EQ(shownUids(), (QStringList{"c", "a", "b"}));
}

// While the database is held, the table and the menu-bar lists show what the user did: the
// dragged row stays where it was dropped and the switch as it was set, until the write lands.
TEST_F(DeviceTabTest, HeldChangesAreShownFromTheMomentTheyAreMade)
{
    storeDevices();
    // e adds a fourth output row at priority 3, which the unrelated write below changes.
    store(storedDevice("e", "Dock", false, true, kNoPriority, 3));
    makeView();
    testsupport::WriteLockHolder other(realm_->configuration().fileURL);
    ASSERT_TRUE(other.holds());
    // The output devices that the menu-bar lists read from the database through visibleDevices.
    const auto menuList = [&] {
        QStringList uids;
        for (const AudioDevice& d : visibleDevices(*realm_, DeviceType::output, true)) uids << d.uid;
        return uids;
    };

    ASSERT_TRUE(view->coordinator().acceptDrop(QStringLiteral("c"), 0));
    // After the drop the rows read c, a, b, e, so row 1 is a.
    switchOf(1)->click(); // "a", now second
    EXPECT_EQ(priority("c", DeviceType::output), 2);
    EXPECT_TRUE(record("a")->isOutputVisible);
    EXPECT_EQ(shownUids(), (QStringList{"c", "a", "b", "e"}));
    EXPECT_FALSE(switchOf(1)->isChecked());
    // The menu-bar list already leaves a out and starts with c, though neither change is stored
    // yet.
    EXPECT_EQ(menuList(), (QStringList{"c", "b", "e"}));

    // A commit of the cycle's meanwhile (another row changing) does not undo them on screen.
    other.release();
    AudioDevice dock = *record("e");
    dock.label = QStringLiteral("Dock 2");
    testsupport::WriteLockHolder again(realm_->configuration().fileURL);
    // An unrelated rename of e is queued while the lock is taken again; its commit must not put
    // the stored order or switch back on screen.
    realm_->writeQueue().write({.block = [&] { realm_->update(dock); }, .failed = {}, .written = {}});
    EXPECT_EQ(shownUids(), (QStringList{"c", "a", "b", "e"}));
    again.release();
    // Waits, with a limit of 30'000, until the queue holds nothing back, then checks that the held
    // changes landed and the table still shows them as the user set them.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !realm_->writeQueue().isHolding(); }, 30'000));
    EXPECT_EQ(priority("c", DeviceType::output), 0);
    EXPECT_FALSE(record("a")->isOutputVisible);
    EXPECT_EQ(shownUids(), (QStringList{"c", "a", "b", "e"}));
    EXPECT_FALSE(switchOf(1)->isChecked());
}

// A switch whose write fails for another reason than a held database is logged each time, told
// to the user once per run of failures, and shows the stored state again.
TEST_F(DeviceTabTest, AFailedSwitchIsSaidAndShowsTheStoredStateAgain)
{
    storeDevices();
    makeView();
    QStringList told;
    // Records each alert's message text, so the test can count how often the user is told.
    realm_->writeQueue().setAlertHandler([&told](const QString& messageText, const QString&) { told << messageText; });
    std::optional<testsupport::FileSizeLimit> fullDisk;
    struct Case {
        const char* name;
        std::function<void()> breakWrites;
        std::function<void()> mendWrites;
        bool logReachesTheFile;
    };
    const Case cases[] = {
        // The log cannot take its lines on a full disk either.
        {"a full disk", [&] { fullDisk.emplace(1); }, [&] { fullDisk.reset(); }, false},
        {"the database refuses the write", [this] { failWrites(); },
         [this] {
             // Drops the two triggers by name, so later writes to the device table get through
             // again.
             sqlite3_exec(realm_->connection(), "DROP TRIGGER fail_device_insert; DROP TRIGGER fail_device_update;", nullptr,
                          nullptr, nullptr);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        const qsizetype logged = messages().size();
        c.breakWrites();
        // Two failing clicks in a row form one run: the user is told once, and where the log can
        // be written, both failures appear in it.
        switchOf(0)->click();
        switchOf(2)->click();
        c.mendWrites();
        // Each switch returns to the stored, visible state after its write fails.
        EXPECT_TRUE(record("a")->isOutputVisible);
        EXPECT_TRUE(switchOf(0)->isChecked());
        EXPECT_TRUE(switchOf(2)->isChecked());
        EXPECT_EQ(told, QStringList{QStringLiteral("The device's visibility could not be saved")});
        if (c.logReachesTheFile) {
            const QStringList lines = messages().mid(logged);
            EXPECT_EQ(lines.filter(QStringLiteral("⚠️ ERROR - failed to save the output visibility of device ")).size(), 2)
                << lines.join(QLatin1Char('\n')).toStdString();
        }
        // A successful click on b ends the run, so the next case is told again; the second click
        // turns b back on.
        switchOf(1)->click(); // gets through: ends the run
        switchOf(1)->click();
        EXPECT_TRUE(record("b")->isOutputVisible);
    }
}

// The reselection after a reorder reads the database; a failure there is logged, not fatal.
TEST_F(DeviceTabTest, AFailingReselectionDoesNotEndTheProgram)
{
    storeDevices();
    DeviceSettingsServices services;
    services.realm = realm_.get();
    // Every reselection throws, as a failed database read after the write would.
    services.updateSelectedDevices = [] { throw RealmError("cannot read"); };
    view = std::make_unique<DeviceSettingsView>(std::move(services));
    // Once with the write going straight through, and once with the lock held, so that the
    // reselection also runs after a deferred write.
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        std::optional<testsupport::WriteLockHolder> other;
        if (held) other.emplace(realm_->configuration().fileURL);
        EXPECT_NO_THROW(view->moveDevices({"b", "c", "a"}));
        // Releasing the lock lets the deferred write and its reselection run; the wait is bounded
        // at 30'000.
        other.reset();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !realm_->writeQueue().isHolding(); }, 30'000));
        EXPECT_EQ(priority("b", DeviceType::output), 0);
        EXPECT_TRUE(messages().contains(QStringLiteral("⚠️ ERROR - after a database write: cannot read")));
        // Restores a, b, c, so the held pass starts from the same order.
        view->moveDevices({"a", "b", "c"});
    }
}

TEST_F(DeviceTabTest, ReorderMakesTheNewFirstConnectedDeviceTheDefaultAtOnce)
{
    // Two simulated devices; once the manager has run a cycle and settled, speakers is the default
    // that the simulation reports.
    const AudioObjectID speakers = addDevice("speakers", "Speakers", enginetest::none, enginetest::stereo);
    const AudioObjectID hdmi = addDevice("hdmi", "HDMI", enginetest::none, enginetest::stereo);
    startManager();
    runCycle(true);
    settle();
    ASSERT_EQ(sim_->defaultDevice(false), speakers);
    makeView();
    ASSERT_EQ(shownUids(), (QStringList{"speakers", "hdmi"}));

    // Moving hdmi to the top reaches the manager through the reselection service, which applies it
    // at once instead of leaving a pending update.
    view->coordinator().acceptDrop(QStringLiteral("hdmi"), 0);
    EXPECT_EQ(sim_->defaultDevice(false), hdmi); // no debounced update needed
    EXPECT_FALSE(manager_->hasPendingUpdate());
}

TEST_F(DeviceTabTest, SwitchWritesOnlyItsDirectionAndNothingElse)
{
    storeDevices(); // "c" has both directions: first in the Input list, third in the Output list
    makeView();
    struct Step {
        std::int64_t tab;
        bool inputVisibleAfter, outputVisibleAfter;
    };
    // Tab 1 first: c is row 0 of the Input list, and its click hides only input; then tab 0, where
    // c is row 2, and the click hides only output.
    for (const Step step : {Step{1, false, true}, Step{0, false, false}}) {
        SCOPED_TRACE(step.tab);
        view->setSelectedTab(step.tab);
        const int row = int(shownUids().indexOf(QStringLiteral("c")));
        ToggleSwitch* headset = switchOf(row);
        ASSERT_TRUE(headset && headset->isChecked());
        headset->click();
        EXPECT_EQ(record("c")->isInputVisible, step.inputVisibleAfter);
        EXPECT_EQ(record("c")->isOutputVisible, step.outputVisibleAfter);
        EXPECT_EQ(switchOf(row), headset); // the row keeps its cell
    }
    // A switch neither logs nor asks for a reselection.
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(reselections, 0);

    view->setSelectedTab(1);
    // b is not in the Input list, so asking for its visibility there changes nothing and logs
    // nothing.
    view->setDeviceVisibility(QStringLiteral("b"), false); // not in the Input list
    EXPECT_TRUE(record("b")->isOutputVisible);
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(DeviceTabTest, RendersAgainAfterEveryCommit)
{
    storeDevices();
    makeView();
    // Writes made straight to the database, an insert and then a removal, show in the open table
    // without any call on the view.
    store(storedDevice("e", "New Speaker", false, true, kNoPriority, 3));
    EXPECT_EQ(shownUids(), (QStringList{"a", "b", "c", "e"}));
    realm_->write([&] { realm_->remove(*record("b")); });
    EXPECT_EQ(shownUids(), (QStringList{"a", "c", "e"}));
}

// Hidden from the menu-bar window's pop-up, made visible or renamed by another writer: the
// open table shows it without being reopened.
TEST_F(DeviceTabTest, TheTableFollowsChangesMadeElsewhere)
{
    storeDevices();
    startManager();
    makeView();
    // False when the uid is not listed, when its row has no cell, or when the switch is off.
    const auto visibleSwitch = [&](const char* uid) {
        const int row = int(shownUids().indexOf(QString::fromLatin1(uid)));
        return row >= 0 && switchOf(row) && switchOf(row)->isChecked();
    };
    struct Step {
        const char* name;
        std::int64_t tab;
        std::function<void()> change;
        const char* uid;
        bool switchOn;
    };
    // Each step picks a tab, makes a change outside the view, then checks the named device's
    // switch on that tab.
    const std::vector<Step> steps = {
        {"output hidden from the pop-up", 0, [&] { manager_->hideDevice(DeviceType::output, QStringLiteral("a")); }, "a",
         false},
        {"input hidden from the pop-up", 1, [&] { manager_->hideDevice(DeviceType::input, QStringLiteral("c")); }, "c",
         false},
        {"its output switch stays on", 0, [] {}, "c", true},
        {"shown again by another writer", 0,
         [&] {
             AudioDevice a = *record("a");
             a.isOutputVisible = true;
             realm_->write([&] { realm_->update(a); });
         },
         "a", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        view->setSelectedTab(step.tab);
        step.change();
        EXPECT_EQ(visibleSwitch(step.uid), step.switchOn);
    }

    // A new name is drawn at once: the model announces the changed rows.
    QSignalSpy changed(&view->coordinator(), &QAbstractItemModel::dataChanged);
    AudioDevice b = *record("b");
    b.label = QStringLiteral("Living Room TV");
    realm_->write([&] { realm_->update(b); });
    ASSERT_FALSE(changed.isEmpty());
    // Row 1 of the Output list a, b, c is b; the last dataChanged range must cover it.
    const QModelIndex name = view->coordinator().index(1, NSTableDeviceListCoordinator::nameColumn);
    EXPECT_LE(changed.last().at(0).toModelIndex().row(), name.row());
    EXPECT_GE(changed.last().at(1).toModelIndex().row(), name.row());
    // The accessible text gives the bare label, without the isolating marks that the display text
    // carries in the table tests.
    EXPECT_EQ(name.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Living Room TV"));
}

TEST_F(DeviceTabTest, ForgettingGoesThroughTheGivenService)
{
    storeDevices();
    makeView();
    // Answers the confirmation with button 0, Forget, so the service is called.
    AlertRecorder alerts(0);
    // Row 1 of the Output list is b.
    view->deviceTable()->selectRow(1);
    view->coordinator().forgetSelectedDevices();
    EXPECT_EQ(forgotten, QList<QStringList>{{"b"}});
}

} // namespace
