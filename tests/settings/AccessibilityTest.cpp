// The settings' controls as assistive technologies see them, through QAccessible: the device
// table and what its Visible column shows, each switch, the shortcut field and its clear button.

#include "app/settings/NSTableDeviceList.h"
#include "app/settings/ShortcutRecorder.h"
#include "app/settings/ToggleSwitch.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTableInterface>
#include <QLineEdit>
#include <QSettings>
#include <QToolButton>

#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

using namespace settingstest;

namespace {

QAccessibleInterface* accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

class DeviceTableAccessibility : public ApplicationTest {
protected:
    // Speakers shown, Headphones hidden in both directions.
    std::vector<AudioDevice> devices() const
    {
        AudioDevice speakers = testsupport::makeDevice(QStringLiteral("speakers"), QStringLiteral("Speakers"), true, true);
        AudioDevice headphones =
            testsupport::makeDevice(QStringLiteral("headphones"), QStringLiteral("Headphones"), true, true);
        headphones.isInputVisible = headphones.isOutputVisible = false;
        return {speakers, headphones};
    }

    NSTableDeviceList describe(std::int64_t tab)
    {
        return {devices(), tab, {}, [this](const QString& uid, bool visible) { toggles.emplace_back(uid, visible); }};
    }

    void build(std::int64_t tab)
    {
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
    for (const auto& [tab, name] : {std::pair<std::int64_t, const char*>{0, "Output Devices"}, {1, "Input Devices"}}) {
        SCOPED_TRACE(name);
        build(tab);
        QAccessibleInterface* node = accessible(table);
        EXPECT_EQ(node->role(), QAccessible::Table);
        EXPECT_EQ(node->text(QAccessible::Name), QString::fromLatin1(name));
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
    for (int index = 0; index < node->childCount(); ++index)
        for (int inner = 0; inner < node->child(index)->childCount(); ++inner)
            reached << node->child(index)->child(inner)->object();
    EXPECT_EQ(reached, (QList<QObject*>{coordinator->switchAt(0), coordinator->switchAt(1)}));
}

// Toggling through the tree hides or shows the device, as a click on the switch does.
struct ToggleThroughTree {
    const char* name;
    bool onTheCell; // else on the switch
    const QString& (*action)();
};

class DeviceTableToggle : public DeviceTableAccessibility, public testing::WithParamInterface<ToggleThroughTree> {};

TEST_P(DeviceTableToggle, HidesAndShowsTheDevice)
{
    build(1);
    for (const auto& [row, uid, shownBefore] :
         {std::tuple{0, "speakers", true}, std::tuple{1, "headphones", false}}) {
        SCOPED_TRACE(uid);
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
    QAccessibleInterface* headphones = node->tableInterface()->cellAt(1, NSTableDeviceListCoordinator::nameColumn);
    headphones->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(headphones->state().selected);
    EXPECT_EQ(node->tableInterface()->selectedRows(), QList<int>{1});
    EXPECT_TRUE(toggles.empty()) << "selecting a row changed a switch";

    AlertRecorder alerts; // answers "Forget"
    ASSERT_TRUE(node->actionInterface());
    ASSERT_TRUE(node->actionInterface()->actionNames().contains(QStringLiteral("Forget...")));
    node->actionInterface()->doAction(QStringLiteral("Forget..."));
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(forgotten, QStringList{QStringLiteral("headphones")});

    node->tableInterface()->unselectRow(1);
    node->tableInterface()->selectRow(0);
    EXPECT_EQ(node->tableInterface()->selectedRows(), QList<int>{0});
}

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

    auto* field = recorder.editor()->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    QAccessibleInterface* fieldNode = accessible(field);
    EXPECT_EQ(fieldNode->role(), QAccessible::EditableText);
    EXPECT_EQ(fieldNode->text(QAccessible::Name), QStringLiteral("Shortcut"));
    EXPECT_EQ(fieldNode->text(QAccessible::Value), QKeySequence(QStringLiteral("Ctrl+Alt+R")).toString(QKeySequence::NativeText));

    QStringList buttonNames;
    for (QToolButton* button : field->findChildren<QToolButton*>())
        buttonNames << accessible(button)->text(QAccessible::Name);
    EXPECT_EQ(buttonNames, QStringList{QStringLiteral("Clear Shortcut")});
    QSettings().remove(GlobalShortcuts::settingsKey(name));
}

} // namespace
