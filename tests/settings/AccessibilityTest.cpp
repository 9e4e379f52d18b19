// The settings' controls as assistive technologies see them, through QAccessible: the device
// table and what its Visible column shows, moving its rows, each switch, the shortcut field and
// its clear button.

#include "app/settings/DeviceSettingsView.h"
#include "app/settings/NSTableDeviceList.h"
#include "app/settings/ShortcutRecorder.h"
#include "app/settings/ToggleSwitch.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTableInterface>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

using namespace settingstest;

namespace {

// The interface is taken from Qt's accessibility cache and is not deleted here.
QAccessibleInterface* accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// Builds the device table directly from an NSTableDeviceList with two devices. It records each
// visibility change the table reports in toggles and each set of uids it asks to forget in
// forgotten.
class DeviceTableAccessibility : public ApplicationTest {
protected:
    // Speakers shown, Headphones hidden in both directions.
    std::vector<AudioDevice> devices() const
    {
        AudioDevice speakers = testsupport::makeDevice(QStringLiteral("speakers"), QStringLiteral("Speakers"), true, true);
        AudioDevice headphones =
            testsupport::makeDevice(QStringLiteral("headphones"), QStringLiteral("Headphones"), true, true);
        // Hiding Headphones in both directions gives rows with opposite states on either tab.
        headphones.isInputVisible = headphones.isOutputVisible = false;
        return {speakers, headphones};
    }

    // Each call returns a fresh description of the same devices. The coordinator, the view and the
    // update therefore all see identical data. Tab 0 is outputs and tab 1 is inputs.
    NSTableDeviceList describe(std::int64_t tab)
    {
        return {devices(), tab, {}, [this](const QString& uid, bool visible) { toggles.emplace_back(uid, visible); }};
    }

    void build(std::int64_t tab)
    {
        // The coordinator must exist first, because makeNSView and updateNSView both take it. The
        // forget callback records the uids and returns true to accept the request.
        coordinator = describe(tab).makeCoordinator([this](const QStringList& uids) {
            forgotten << uids;
            return true;
        });
        table = describe(tab).makeNSView(*coordinator, &host);
        describe(tab).updateNSView(*coordinator);
        host.show();
    }

    // The table's cell of that row in the Visible column.
    QAccessibleInterface* visibleCell(int row) const
    {
        // Reaches the cell through the table's accessible table interface, the same route a screen
        // reader uses.
        return accessible(table)->tableInterface()->cellAt(row, NSTableDeviceListCoordinator::visibleColumn);
    }

    QWidget host;
    std::unique_ptr<NSTableDeviceList::Coordinator> coordinator;
    DeselectOnEscTableView* table = nullptr;
    std::vector<std::pair<QString, bool>> toggles; // what the table handed its owner
    QStringList forgotten;
};

TEST_F(DeviceTableAccessibility, TheTableNamesItsDirectionAndEachRowWhetherItIsShown)
{
    // build runs once per tab on the same fixture, replacing coordinator and table each time.
    for (const auto& [tab, name] : {std::pair<std::int64_t, const char*>{0, "Output Devices"}, {1, "Input Devices"}}) {
        SCOPED_TRACE(name);
        build(tab);
        QAccessibleInterface* node = accessible(table);
        EXPECT_EQ(node->role(), QAccessible::Table);
        EXPECT_EQ(node->text(QAccessible::Name), QString::fromLatin1(name));
        // The cell's name follows the row's state: Speakers is shown and Headphones is hidden.
        EXPECT_EQ(visibleCell(0)->text(QAccessible::Name), QStringLiteral("Visible"));
        EXPECT_EQ(visibleCell(1)->text(QAccessible::Name), QStringLiteral("Hidden"));
        EXPECT_EQ(node->tableInterface()->cellAt(1, NSTableDeviceListCoordinator::nameColumn)->text(QAccessible::Name),
                  QStringLiteral("Headphones"));
    }
}

TEST_F(DeviceTableAccessibility, EachSwitchNamesItsDeviceAndShowsItsState)
{
    build(0);
    QAccessibleInterface* speakers = accessible(coordinator->switchAt(0));
    QAccessibleInterface* headphones = accessible(coordinator->switchAt(1));
    EXPECT_EQ(speakers->role(), QAccessible::CheckBox);
    EXPECT_EQ(speakers->text(QAccessible::Name), QStringLiteral("Visible: Speakers"));
    EXPECT_EQ(headphones->text(QAccessible::Name), QStringLiteral("Visible: Headphones"));
    EXPECT_TRUE(speakers->state().checked);
    EXPECT_FALSE(headphones->state().checked);
}

// A screen reader reaches each switch in its row's Visible cell and reads its state from both.
TEST_F(DeviceTableAccessibility, TheVisibleCellHoldsItsSwitchWithItsState)
{
    build(0);
    QAccessibleInterface* node = accessible(table);
    // Checks every link in the tree both ways: cell to switch, switch back to cell, cell to table,
    // and the table's index of the cell.
    for (const auto& [row, shown] : {std::pair{0, true}, {1, false}}) {
        SCOPED_TRACE(row);
        QAccessibleInterface* cell = visibleCell(row);
        EXPECT_TRUE(cell->state().checkable);
        EXPECT_EQ(bool(cell->state().checked), shown);
        ASSERT_EQ(cell->childCount(), 1);
        QAccessibleInterface* toggle = cell->child(0);
        EXPECT_EQ(toggle->object(), coordinator->switchAt(row));
        EXPECT_EQ(toggle->parent(), cell);
        EXPECT_EQ(cell->indexOfChild(toggle), 0);
        EXPECT_EQ(cell->parent(), node);
        EXPECT_EQ(node->child(node->indexOfChild(cell)), cell);
        EXPECT_EQ(cell->tableCellInterface()->rowIndex(), row);
        EXPECT_EQ(cell->tableCellInterface()->columnHeaderCells().value(0)->text(QAccessible::Name),
                  QStringLiteral("Visible"));
    }
    // Walked down from the table, every switch is there.
    QList<QObject*> reached;
    // Walks every child of the table and its children. The only grandchildren must be the two
    // switches in row order, so no other cell may carry children.
    for (int index = 0; index < node->childCount(); ++index)
        for (int inner = 0; inner < node->child(index)->childCount(); ++inner)
            reached << node->child(index)->child(inner)->object();
    EXPECT_EQ(reached, (QList<QObject*>{coordinator->switchAt(0), coordinator->switchAt(1)}));
}

// Toggling through the tree hides or shows the device, as a click on the switch does.
struct ToggleThroughTree {
    const char* name;
    bool onTheCell; // else on the switch
    // A function pointer because QAccessibleActionInterface gives its standard action names
    // through static functions.
    const QString& (*action)();
};

class DeviceTableToggle : public DeviceTableAccessibility, public testing::WithParamInterface<ToggleThroughTree> {};

TEST_P(DeviceTableToggle, HidesAndShowsTheDevice)
{
    // Runs on tab 1, so it exercises the input direction. Row 0 starts shown and row 1 starts
    // hidden.
    build(1);
    for (const auto& [row, uid, shownBefore] :
         {std::tuple{0, "speakers", true}, std::tuple{1, "headphones", false}}) {
        SCOPED_TRACE(uid);
        // Cleared for each row so the check sees only the single report this row's action
        // produced.
        toggles.clear();
        QAccessibleInterface* target = GetParam().onTheCell ? visibleCell(row) : accessible(coordinator->switchAt(row));
        ASSERT_TRUE(target->actionInterface());
        EXPECT_TRUE(target->actionInterface()->actionNames().contains(GetParam().action()));
        target->actionInterface()->doAction(GetParam().action());
        EXPECT_EQ(toggles, (std::vector<std::pair<QString, bool>>{{QString::fromLatin1(uid), !shownBefore}}));
        EXPECT_EQ(bool(visibleCell(row)->state().checked), !shownBefore);
        EXPECT_EQ(bool(accessible(coordinator->switchAt(row))->state().checked), !shownBefore);
    }
}

// Names each case after its param.name, so the test names read ToggleOnTheCell, ToggleOnTheSwitch
// and PressOnTheSwitch.
INSTANTIATE_TEST_SUITE_P(
    Actions, DeviceTableToggle,
    testing::Values(ToggleThroughTree{"ToggleOnTheCell", true, &QAccessibleActionInterface::toggleAction},
                    ToggleThroughTree{"ToggleOnTheSwitch", false, &QAccessibleActionInterface::toggleAction},
                    ToggleThroughTree{"PressOnTheSwitch", false, &QAccessibleActionInterface::pressAction}),
    [](const testing::TestParamInfo<ToggleThroughTree>& info) { return std::string(info.param.name); });

// Rows are selected and forgotten through the tree as with the mouse and the context menu.
TEST_F(DeviceTableAccessibility, RowsAreSelectedAndForgottenThroughTheTree)
{
    build(0);
    QAccessibleInterface* node = accessible(table);
    // A toggle on the Name cell selects the row, as a click would, without touching the row's
    // switch.
    QAccessibleInterface* headphones = node->tableInterface()->cellAt(1, NSTableDeviceListCoordinator::nameColumn);
    headphones->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(headphones->state().selected);
    EXPECT_EQ(node->tableInterface()->selectedRows(), QList<int>{1});
    EXPECT_TRUE(toggles.empty()) << "selecting a row changed a switch";

    AlertRecorder alerts; // answers "Forget"
    ASSERT_TRUE(node->actionInterface());
    ASSERT_TRUE(node->actionInterface()->actionNames().contains(QStringLiteral("Forget...")));
    // Forget acts on the selected row, so only headphones is handed to the callback, after the one
    // confirmation alert.
    node->actionInterface()->doAction(QStringLiteral("Forget..."));
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(forgotten, QStringList{QStringLiteral("headphones")});

    // Selection can also be changed row by row through the table interface. Unselecting row 1
    // before selecting row 0 leaves exactly row 0 selected.
    node->tableInterface()->unselectRow(1);
    node->tableInterface()->selectRow(0);
    EXPECT_EQ(node->tableInterface()->selectedRows(), QList<int>{0});
}

// Rows are moved one place at a time through the tree, by the road a drop takes: the Devices
// tab logs the new order and writes the priorities.
class DeviceTableReorder : public ApplicationTest {
protected:
    // Output: Desk Speakers, HDMI, Headset; input: Headset, Desk Speakers, HDMI.
    DeviceTableReorder() : realm(openTestRealm())
    {
        // The last two numbers of each device order the two directions. The tests read output as
        // a, b, c and input as c, a, b.
        realm->write([&] {
            realm->add(testsupport::makeDevice(QStringLiteral("a"), QStringLiteral("Desk Speakers"), true, true, 1, 0));
            realm->add(testsupport::makeDevice(QStringLiteral("b"), QStringLiteral("HDMI"), true, true, 2, 1));
            realm->add(testsupport::makeDevice(QStringLiteral("c"), QStringLiteral("Headset"), true, true, 0, 2));
        });
    }

    // Opens the full settings view on the fixture's realm. view is declared after realm, so the
    // view is destroyed before the realm it points to. Each call to updateSelectedDevices bumps
    // reselections, and forgetting is always accepted.
    void open(std::int64_t tab)
    {
        DeviceSettingsServices services;
        services.realm = realm.get();
        services.updateSelectedDevices = [this] { ++reselections; };
        services.forgetDevices = [](const QStringList&) { return true; };
        view = std::make_unique<DeviceSettingsView>(std::move(services));
        view->setSelectedTab(tab);
        view->show();
    }

    QAccessibleInterface* table() const { return accessible(view->deviceTable()); }
    QAccessibleInterface* nameCell(int row) const
    {
        return table()->tableInterface()->cellAt(row, NSTableDeviceListCoordinator::nameColumn);
    }

    // The stored devices of a direction, by priority.
    std::vector<AudioDevice> stored(bool input) const
    {
        // stable_sort keeps the realm's order for equal priorities. The pointer to member picks
        // the input or output field.
        std::vector<AudioDevice> devices = Results<AudioDevice>(*realm).toVector();
        const auto priority = input ? &AudioDevice::inputPriority : &AudioDevice::outputPriority;
        std::stable_sort(devices.begin(), devices.end(),
                         [priority](const AudioDevice& a, const AudioDevice& b) { return a.*priority < b.*priority; });
        return devices;
    }
    // The stored priorities of a direction, of "a", "b" and "c".
    QList<std::int64_t> priorities(bool input) const
    {
        // Lists priorities in the fixed uid order a, b, c, whatever the ranking. A missing uid
        // shortens the list.
        QList<std::int64_t> found;
        for (const char* uid : {"a", "b", "c"})
            for (const AudioDevice& device : stored(input))
                if (device.uid == QLatin1String(uid)) found << (input ? device.inputPriority : device.outputPriority);
        return found;
    }
    QStringList storedOrder(bool input) const
    {
        QStringList uids;
        for (const AudioDevice& device : stored(input)) uids << device.uid;
        return uids;
    }
    QStringList shownOrder() const
    {
        QStringList uids;
        // Reads the order the table's coordinator currently shows, not the stored one.
        for (const AudioDevice& device : view->coordinator().devices()) uids << device.uid;
        return uids;
    }
    QStringList reorderMessages() const
    {
        // Keeps only the priority-update log messages and ignores the rest of the captured log.
        return logs.messages().filter(QRegularExpression(QStringLiteral("^Updating ")));
    }

    testsupport::LogCapture logs;
    std::unique_ptr<Realm> realm;
    std::unique_ptr<DeviceSettingsView> view;
    int reselections = 0;
};

struct RowMoveCase {
    const char* name;
    std::int64_t tab;
    int row;
    const char* action;
    bool onTheTable; // the table's action on its selected row, else the row's Name cell's
    QStringList order; // the direction's uids afterwards
};

class DeviceTableRowMove : public DeviceTableReorder, public testing::WithParamInterface<RowMoveCase> {};

TEST_P(DeviceTableRowMove, WritesTheNewOrderAsADropDoes)
{
    const RowMoveCase& move = GetParam();
    const bool input = move.tab == 1;
    open(move.tab);
    // Captured before the move, because the expected log reports each device's previous priority
    // from this snapshot.
    const std::vector<AudioDevice> before = stored(input);
    const QList<std::int64_t> otherBefore = priorities(!input);
    // Assumes the shown rows follow the stored priority order, so row n is before[n].
    const QString moved = before[size_t(move.row)].uid;

    QAccessibleInterface* target = nameCell(move.row);
    // The table's own action works on its selected row, so the row is selected first and the
    // action is sent to the table.
    if (move.onTheTable) {
        table()->tableInterface()->selectRow(move.row);
        target = table();
    }
    ASSERT_TRUE(target->actionInterface());
    const QStringList offered = target->actionInterface()->actionNames();
    // Move Up is offered only below the top row, and Move Down only above the bottom row.
    EXPECT_EQ(offered.contains(QStringLiteral("Move Up")), move.row > 0);
    EXPECT_EQ(offered.contains(QStringLiteral("Move Down")), move.row < int(before.size()) - 1);
    ASSERT_TRUE(offered.contains(QString::fromLatin1(move.action)));
    target->actionInterface()->doAction(QString::fromLatin1(move.action));

    // Priorities 0..n-1 in the new order, the other direction untouched.
    EXPECT_EQ(priorities(input), (QList<std::int64_t>{move.order.indexOf("a"), move.order.indexOf("b"),
                                                      move.order.indexOf("c")}));
    // Moving in one direction must leave the other direction's priorities unchanged.
    EXPECT_EQ(priorities(!input), otherBefore);
    // Expects one multi-line message: a header, then one line per device with its new index and
    // previous priority. For OutputTopDown the first line is "  0. 'HDMI [uid: b]' (prev 1)".
    QStringList lines{QStringLiteral("Updating %1 device priorities from settings view:").arg(QString::fromLatin1(input ? "input" : "output"))};
    for (qsizetype k = 0; k < move.order.size(); ++k) {
        const AudioDevice& device = *std::find_if(before.begin(), before.end(),
                                                  [&](const AudioDevice& d) { return d.uid == move.order[k]; });
        lines << QStringLiteral("  %1. '%2 [uid: %3]' (prev %4)")
                     .arg(k)
                     .arg(device.label, device.uid)
                     .arg(input ? device.inputPriority : device.outputPriority);
    }
    EXPECT_EQ(reorderMessages(), QStringList{lines.join(QLatin1Char('\n'))});
    // Each successful move asks the app to reselect devices exactly once.
    EXPECT_EQ(reselections, 1);
    // The table shows the new order with the moved device selected where it now stands.
    EXPECT_EQ(shownOrder(), move.order);
    // The selection moves with the device. In OutputTopDown, a moves from row 0 to row 1, so row 1
    // is selected.
    EXPECT_EQ(table()->tableInterface()->selectedRows(), QList<int>{int(move.order.indexOf(moved))});
}

// Each case traced from the start orders. InputMiddleDown moves a, row 1 of c, a, b, down to give
// c, b, a. InputBottomUp moves b, the last row, up to reach the same order.
INSTANTIATE_TEST_SUITE_P(
    Rows, DeviceTableRowMove,
    testing::Values(RowMoveCase{"OutputTopDown", 0, 0, "Move Down", false, {"b", "a", "c"}},
                    RowMoveCase{"OutputMiddleUp", 0, 1, "Move Up", true, {"b", "a", "c"}},
                    RowMoveCase{"OutputMiddleDown", 0, 1, "Move Down", false, {"a", "c", "b"}},
                    RowMoveCase{"OutputBottomUp", 0, 2, "Move Up", true, {"a", "c", "b"}},
                    RowMoveCase{"InputTopDown", 1, 0, "Move Down", true, {"a", "c", "b"}},
                    RowMoveCase{"InputMiddleUp", 1, 1, "Move Up", false, {"a", "c", "b"}},
                    RowMoveCase{"InputMiddleDown", 1, 1, "Move Down", true, {"c", "b", "a"}},
                    RowMoveCase{"InputBottomUp", 1, 2, "Move Up", false, {"c", "b", "a"}}),
    [](const testing::TestParamInfo<RowMoveCase>& info) {
        // Appends where the action was sent, so each case name also says which route it took.
        return std::string(info.param.name) + (info.param.onTheTable ? "OnTheTable" : "OnTheCell");
    });

// The selection follows the moved device, so the table's move repeats on it.
TEST_F(DeviceTableReorder, TheTablesMoveFollowsTheDevice)
{
    // Moving c up twice from a, b, c gives a, c, b and then c, a, b. The second move works only
    // because the selection followed c to row 1.
    open(0);
    table()->tableInterface()->selectRow(2);
    table()->actionInterface()->doAction(QStringLiteral("Move Up"));
    table()->actionInterface()->doAction(QStringLiteral("Move Up"));
    EXPECT_EQ(storedOrder(false), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(reorderMessages().size(), 2);
    EXPECT_EQ(table()->tableInterface()->selectedRows(), QList<int>{0});
    EXPECT_FALSE(table()->actionInterface()->actionNames().contains(QStringLiteral("Move Up")));
    EXPECT_TRUE(table()->actionInterface()->actionNames().contains(QStringLiteral("Move Down")));
}

// A move the row cannot make, or one with no single row to make it, changes and logs nothing.
TEST_F(DeviceTableReorder, NoMoveWhereThereIsNoPlaceOrNoSingleRow)
{
    open(0);
    // Four moves that must fail: top row up, bottom row down, the table with nothing selected, and
    // the table with two rows selected.
    const std::vector<std::pair<const char*, std::function<QAccessibleInterface*()>>> attempts{
        {"Move Up", [&] { return nameCell(0); }},
        {"Move Down", [&] { return nameCell(2); }},
        {"Move Up", [&] { return table(); }}, // nothing selected
        {"Move Down",
         [&] {
             table()->tableInterface()->selectRow(0);
             table()->tableInterface()->selectRow(1);
             return table();
         }},
    };
    for (const auto& [action, target] : attempts) {
        SCOPED_TRACE(action);
        QAccessibleInterface* node = target();
        EXPECT_FALSE(node->actionInterface()->actionNames().contains(QString::fromLatin1(action)));
        // The action is sent even though it is not offered, to check that it is ignored.
        node->actionInterface()->doAction(QString::fromLatin1(action));
    }
    // Nothing moved, nothing was logged and no reselection was requested.
    EXPECT_EQ(storedOrder(false), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(reorderMessages().isEmpty());
    EXPECT_EQ(reselections, 0);
}

// Reports every grab as succeeded without registering anything, so the test needs no system-wide
// shortcut.
class NoGrabber : public ShortcutGrabber {
public:
    ShortcutGrabResult grab(const QString&, const QKeySequence&) override { return ShortcutGrabResult::grabbed; }
};

TEST(ShortcutFieldAccessibility, TheFieldAndItsClearButtonAreNamed)
{
    ensureApplication();
    GlobalShortcuts shortcuts(std::make_unique<NoGrabber>());
    const QString name = QStringLiteral("accessibilityTestShortcut");
    shortcuts.define(name, QKeySequence(QStringLiteral("Ctrl+Alt+R")));
    ShortcutRecorder recorder(shortcuts, name);
    recorder.show();

    // The recorder's editor holds a QLineEdit, and the accessible checks are made on that inner
    // field.
    auto* field = recorder.editor()->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    QAccessibleInterface* fieldNode = accessible(field);
    EXPECT_EQ(fieldNode->role(), QAccessible::EditableText);
    EXPECT_EQ(fieldNode->text(QAccessible::Name), QStringLiteral("Shortcut"));
    // Compared with the native text of the same sequence, because that text depends on the
    // platform.
    EXPECT_EQ(fieldNode->text(QAccessible::Value), QKeySequence(QStringLiteral("Ctrl+Alt+R")).toString(QKeySequence::NativeText));

    QStringList buttonNames;
    // Every tool button inside the field is collected, and there must be exactly one, the clear
    // button.
    for (QToolButton* button : field->findChildren<QToolButton*>())
        buttonNames << accessible(button)->text(QAccessible::Name);
    EXPECT_EQ(buttonNames, QStringList{QStringLiteral("Clear Shortcut")});
    // Removes the setting stored under the shortcut's key, so the defined shortcut does not carry
    // over to other tests.
    QSettings().remove(GlobalShortcuts::settingsKey(name));
}

} // namespace
