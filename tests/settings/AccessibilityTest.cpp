// The settings' controls as assistive technologies see them, through QAccessible: the device
// table and what its Visible column shows, each switch, the shortcut field and its clear button.

#include "app/settings/NSTableDeviceList.h"
#include "app/settings/ShortcutRecorder.h"
#include "app/settings/ToggleSwitch.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QLineEdit>
#include <QSettings>
#include <QToolButton>

#include <gtest/gtest.h>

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

    NSTableDeviceList describe(std::int64_t tab) const { return {devices(), tab, {}, {}}; }

    void build(std::int64_t tab)
    {
        coordinator = describe(tab).makeCoordinator();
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
