// The menu-bar window as assistive technologies see it, through QAccessible: every row and
// control named, with its role, its state (default, locked, unavailable) and its action.

#include "app/DeviceList.h"
#include "app/LockControl.h"
#include "app/MenuAccessibility.h"
#include "app/MenuBarWindow.h"
#include "app/MenuClickableRow.h"
#include "app/SymbolView.h"
#include "tests/app/MenuFixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>

#include <functional>

namespace {

using enginetest::mono;
using enginetest::none;
using enginetest::stereo;

// Returns the interface Qt's accessibility layer gives for the object. The tests read roles, names
// and states through it.
QAccessibleInterface* accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

QString nameOf(QAccessibleInterface* node)
{
    return node->text(QAccessible::Name);
}

// Calls visit for every node below root (root included) that is shown.
void forEachShown(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& visit)
{
    // A hidden node stops the walk for its whole subtree, so parts inside a hidden container are
    // never visited.
    if (root->state().invisible) return;
    visit(root);
    for (int index = 0; index < root->childCount(); ++index)
        if (QAccessibleInterface* child = root->child(index)) forEachShown(child, visit);
}

// Each test starts from three devices and a started menu. By the expected lists, Speakers and
// Headphones appear only among the outputs, and Headset appears in both the output and the input
// list.
class MenuAccessibilityTest : public apptest::MenuTest {
protected:
    void SetUp() override
    {
        installMenuAccessibility();
        // Kept so a test can remove this device from the simulation later.
        speakers_ = addDevice("speakers", "Speakers", none, stereo);
        addDevice("headphones", "Headphones", none, stereo);
        addDevice("headset", "Headset", mono, stereo);
        start();
    }

    QAccessibleInterface* view() const { return accessible(view_.get()); }
    // Tests read both a row's own node and the node of its clickable part, which must agree.
    QAccessibleInterface* deviceNode(DeviceType type, const char* label) const { return accessible(row(type, label)); }
    QAccessibleInterface* clickableNode(DeviceType type, const char* label) const
    {
        return accessible(row(type, label)->clickableRow());
    }

    // The names of the shown nodes of that role, in tree order.
    QStringList shownNames(QAccessible::Role role) const
    {
        // The names come in the pre-order of `forEachShown`, so the expected lists also check the
        // order.
        QStringList names;
        forEachShown(view(), [&](QAccessibleInterface* node) {
            if (node->role() == role) names << nameOf(node);
        });
        return names;
    }

    AudioObjectID speakers_ = 0;
};

TEST_F(MenuAccessibilityTest, EveryShownPartIsNamedOrAStructure)
{
    QStringList unnamed;
    forEachShown(view(), [&](QAccessibleInterface* node) {
        const QAccessible::Role role = node->role();
        const bool structure = role == QAccessible::Client || role == QAccessible::Separator;
        // Client and Separator nodes may go unnamed. Any other unnamed node is reported by its
        // role in hex.
        if (!structure && nameOf(node).isEmpty()) unnamed << QString::number(int(role), 16);
    });
    EXPECT_EQ(unnamed, QStringList()) << "roles (hex) of unnamed parts";

    // Headset appears twice, once in each list. The Settings... and Quit rows also count as menu
    // items.
    EXPECT_EQ(shownNames(QAccessible::MenuItem),
              (QStringList{"Speakers", "Headphones", "Headset", "Headset", "Settings...", "Quit"}));
    EXPECT_EQ(shownNames(QAccessible::List), (QStringList{"Output Devices", "Input Devices"}));
    EXPECT_EQ(shownNames(QAccessible::ListItem), (QStringList{"Speakers", "Headphones", "Headset", "Headset"}));
    const QStringList texts = shownNames(QAccessible::StaticText);
    // Only containment is checked, so other static texts may be present. Exactly one text starts
    // with "Version ".
    for (const char* text : {"Audio Devices", "Output", "Input"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(text))) << text;
    EXPECT_TRUE(texts.filter(QStringLiteral("Version ")).size() == 1) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(shownNames(QAccessible::Separator).isEmpty());
}

// Screen readers walk the tree both ways: each child names its parent and its place there.
TEST_F(MenuAccessibilityTest, TheTreeIsTheSameWalkedDownOrUp)
{
    int checked = 0;
    // Each parent and child pair is checked both ways: the child's parent is this node, and
    // `indexOfChild` gives back the same index.
    forEachShown(view(), [&](QAccessibleInterface* node) {
        for (int index = 0; index < node->childCount(); ++index) {
            QAccessibleInterface* child = node->child(index);
            ASSERT_NE(child, nullptr);
            ASSERT_NE(child->parent(), nullptr) << nameOf(child).toStdString();
            EXPECT_EQ(child->parent()->object(), node->object()) << nameOf(child).toStdString();
            EXPECT_EQ(node->indexOfChild(child), index) << nameOf(child).toStdString();
            ++checked;
        }
    });
    // Keeps the test from passing on a tree that came back nearly empty.
    EXPECT_GT(checked, 20);
    // The rows of a list are its children, without the scroll area's inner widgets between.
    QAccessibleInterface* outputs = accessible(view_->list(DeviceType::output));
    // The three output rows in list order. Index 1 being Headphones shows that child order follows
    // the list's order.
    ASSERT_EQ(outputs->childCount(), 3);
    EXPECT_EQ(outputs->child(1)->object(), row(DeviceType::output, "Headphones"));
}

// One case for each state an output row can read as. `lockFirst`, when set, is clicked before the
// row is read.
struct DeviceStateCase {
    const char* name;
    const char* lockFirst; // output locked before, or nullptr
    const char* device;    // output row looked at
    bool checked;          // the default
    bool disabled;
    const char* description;
    friend void PrintTo(const DeviceStateCase& c, std::ostream* os) { *os << c.name; }
};

// For example, LockedDefault clicks Headphones first, which then reads as checked with "Default,
// locked". Rows that are neither default nor locked read unchecked, with an empty description.
const DeviceStateCase kDeviceStates[] = {
    {"DefaultByPriority", nullptr, "Speakers", true, false, "Default"},
    {"LockedDefault", "Headphones", "Headphones", true, false, "Default, locked"},
    {"OtherWhileLocked", "Headphones", "Speakers", false, false, ""},
    {"Other", nullptr, "Headset", false, false, ""},
};

class DeviceState : public MenuAccessibilityTest, public testing::WithParamInterface<DeviceStateCase> {};

TEST_P(DeviceState, IsReadOnTheRowAndItsClickablePart)
{
    const DeviceStateCase& c = GetParam();
    if (c.lockFirst) {
        click(row(DeviceType::output, c.lockFirst)->clickableRow());
        settle();
    }
    // Both nodes must read the same, whichever one a screen reader lands on.
    for (QAccessibleInterface* node : {deviceNode(DeviceType::output, c.device), clickableNode(DeviceType::output, c.device)}) {
        // The role is recorded so a failure shows which of the two nodes it was.
        SCOPED_TRACE(int(node->role()));
        EXPECT_EQ(nameOf(node), QString::fromLatin1(c.device));
        // Every output row is checkable, including those not checked.
        EXPECT_TRUE(node->state().checkable);
        EXPECT_EQ(bool(node->state().checked), c.checked);
        EXPECT_EQ(bool(node->state().disabled), c.disabled);
        EXPECT_EQ(node->text(QAccessible::Description), QString::fromLatin1(c.description));
    }
}

// Each test's name ends in its case's name, such as LockedDefault.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceState, testing::ValuesIn(kDeviceStates),
                         [](const testing::TestParamInfo<DeviceStateCase>& info) { return std::string(info.param.name); });

TEST_F(MenuAccessibilityTest, TheLockIsThereOnlyWhileTheListIsLocked)
{
    // The output list's lock control: a button named "Unlock Output", hidden while nothing is
    // locked.
    QAccessibleInterface* lock = accessible(view_->lockControl(DeviceType::output));
    EXPECT_EQ(lock->role(), QAccessible::Button);
    EXPECT_EQ(nameOf(lock), QStringLiteral("Unlock Output"));
    EXPECT_TRUE(lock->state().invisible);

    // Clicking Headphones locks the output list, which shows the control. Pressing it through the
    // accessibility action then unlocks the list and hides the control again. The input list's
    // control stays hidden throughout.
    click(row(DeviceType::output, "Headphones")->clickableRow());
    settle();
    EXPECT_FALSE(lock->state().invisible);
    lock->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_FALSE(manager_->lockedOutputUid().has_value());
    EXPECT_TRUE(lock->state().invisible);
    EXPECT_TRUE(accessible(view_->lockControl(DeviceType::input))->state().invisible);
}

TEST_F(MenuAccessibilityTest, ADisconnectedOrRefusedDeviceIsUnavailableAndSaysWhy)
{
    // A lock the hardware refuses.
    sim_->failDefaultWrites(-50);
    click(row(DeviceType::output, "Headset")->clickableRow());
    settle();
    sim_->failDefaultWrites(std::nullopt);
    QAccessibleInterface* headset = deviceNode(DeviceType::output, "Headset");
    // A refused row is disabled, gives its reason as the description, and shows a Graphic with the
    // same name.
    EXPECT_TRUE(headset->state().disabled);
    EXPECT_EQ(headset->text(QAccessible::Description), QStringLiteral("This device can't be selected"));
    QAccessibleInterface* symbol = accessible(row(DeviceType::output, "Headset")->unselectableSymbol());
    EXPECT_EQ(symbol->role(), QAccessible::Graphic);
    EXPECT_EQ(nameOf(symbol), QStringLiteral("This device can't be selected"));
    EXPECT_FALSE(symbol->state().invisible);
    QAccessibleInterface* hide = accessible(row(DeviceType::output, "Headset")->hideButton());
    EXPECT_EQ(hide->role(), QAccessible::Button);
    EXPECT_EQ(nameOf(hide), QStringLiteral("Hide"));
    // Pressing Hide through the accessibility action takes Headset out of the output list at once,
    // leaving the other two rows.
    hide->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(labels(DeviceType::output), (QStringList{"Speakers", "Headphones"}));

    // A device gone, listed because disconnected devices are shown.
    sim_->removeDevice(speakers_);
    refreshDevices();
    setShowDisconnectedDevices(true);
    QAccessibleInterface* gone = deviceNode(DeviceType::output, "Speakers");
    EXPECT_FALSE(gone->state().checked);
    EXPECT_TRUE(gone->state().disabled);
    EXPECT_EQ(gone->text(QAccessible::Description), QStringLiteral("Disconnected"));
}

// A screen reader lists every child a row names: the symbol and the "Hide" button of a device
// that cannot be selected must not be there while the row does not show them.
TEST_F(MenuAccessibilityTest, ARowNamesOnlyThePartsItShows)
{
    // Walks every descendant of the row, not only shown ones, and fails on any invisible child. A
    // hidden part that a row still lists is caught this way.
    const auto partsOf = [&](const char* label) {
        QStringList names;
        const std::function<void(QAccessibleInterface*)> collect = [&](QAccessibleInterface* node) {
            for (int index = 0; index < node->childCount(); ++index) {
                QAccessibleInterface* child = node->child(index);
                EXPECT_FALSE(child->state().invisible) << nameOf(child).toStdString();
                if (!nameOf(child).isEmpty()) names << nameOf(child);
                collect(child);
            }
        };
        collect(deviceNode(DeviceType::output, label));
        return names;
    };
    // These names may appear only under a row that was refused.
    const QStringList onlyForRefused{QStringLiteral("This device can't be selected"), QStringLiteral("Hide")};
    const auto expectNoneOf = [](const QStringList& names, const QStringList& absent) {
        for (const QString& name : absent) EXPECT_FALSE(names.contains(name)) << name.toStdString();
    };
    // Before any refusal, Headset lists neither name.
    expectNoneOf(partsOf("Headset"), onlyForRefused);

    sim_->failDefaultWrites(-50);
    click(row(DeviceType::output, "Headset")->clickableRow());
    settle();
    sim_->failDefaultWrites(std::nullopt);
    const QStringList refused = partsOf("Headset");
    for (const char* part : {"This device can't be selected", "Headset", "Hide"})
        EXPECT_TRUE(refused.contains(QString::fromUtf8(part))) << refused.join(QLatin1Char('|')).toStdString();
    // After Headset's refusal, Speakers still lists neither, so the refused parts belong to that
    // one row.
    expectNoneOf(partsOf("Speakers"), onlyForRefused);
}

TEST_F(MenuAccessibilityTest, PressingARowDoesWhatAClickDoes)
{
    // The press action on the clickable part locks Headphones just as a click does, and the row
    // then reads as checked.
    clickableNode(DeviceType::output, "Headphones")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(manager_->lockedOutputUid(), QStringLiteral("headphones"));
    EXPECT_TRUE(deviceNode(DeviceType::output, "Headphones")->state().checked);

    QAccessibleInterface* quit = accessible(view_->quitRow());
    // Quit's press action advertises Ctrl+Q as its key binding.
    EXPECT_EQ(quit->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
              QStringList{QStringLiteral("Ctrl+Q")});
    quit->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The test's counters record that the press reached the quit and settings requests.
    EXPECT_EQ(quitRequests_, 1);
    accessible(view_->settingsRow())->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(settingsOpened_, 1);
}

// The window is a popup, which Qt leaves out of the application's children: it must be there
// while open, or nothing of it can be reached.
TEST_F(MenuAccessibilityTest, TheOpenWindowIsANamedWindowOfTheApplication)
{
    // The test's own view is hidden and the menu closed, so only the window built here is under
    // test.
    view_->hide();
    controller_->setMenuOpen(false);
    // The window gets a plain label as its content and an empty rectangle from its third argument.
    MenuBarWindow window(
        *controller_, [](QWidget* parent) { return new QLabel(QStringLiteral("content"), parent); }, [] { return QRect(); });
    QAccessibleInterface* node = accessible(&window);
    EXPECT_EQ(node->role(), QAccessible::Window);
    EXPECT_EQ(nameOf(node), QStringLiteral("Tavimor"));

    QAccessibleInterface* application = accessible(qApp);
    const auto windowsOf = [&] {
        QObjectList windows;
        for (int index = 0; index < application->childCount(); ++index) windows << application->child(index)->object();
        return windows;
    };
    // While the menu is closed, the window is not among the application's children. Opening it
    // adds the window, with `qApp` as its parent and a consistent index, and closing it removes
    // the window again.
    EXPECT_FALSE(windowsOf().contains(&window));
    controller_->setMenuOpen(true);
    ASSERT_TRUE(window.isVisible());
    ASSERT_TRUE(windowsOf().contains(&window));
    EXPECT_EQ(node->parent()->object(), qApp);
    EXPECT_EQ(application->child(application->indexOfChild(node))->object(), &window);
    controller_->setMenuOpen(false);
    EXPECT_FALSE(windowsOf().contains(&window));
}

} // namespace
