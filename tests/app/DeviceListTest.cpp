// The two lists of the menu-bar window: which devices, in which order, which row is selected,
// and where numbers appear.

#include "app/DeviceList.h"
#include "app/LockControl.h"
#include "app/MenuClickableRow.h"
#include "app/StyledText.h"
#include "tests/app/MenuFixture.h"

#include <QCursor>
#include <QScrollBar>
#include <QSettings>

namespace {

using enginetest::mono;
using enginetest::none;
using enginetest::stereo;

// Two output-only devices, one input-only device and a headset with both directions are used. The
// headset therefore belongs in both lists. The expected lists below follow the order in which the
// devices are added here.
class DeviceListTest : public apptest::MenuTest {
protected:
    void SetUp() override
    {
        speakers_ = addDevice("speakers", "Speakers", none, stereo);
        headphones_ = addDevice("headphones", "Headphones", none, stereo);
        mic_ = addDevice("usb-mic", "USB Mic", mono, none);
        headset_ = addDevice("headset", "Headset", mono, stereo);
        start();
    }

    // Ids are handed back by the simulator and stay 0 until SetUp has run.
    AudioObjectID speakers_ = 0, headphones_ = 0, mic_ = 0, headset_ = 0;
};

TEST_F(DeviceListTest, ListsConnectedDevicesOfEachDirectionByPriority)
{
    // A device is listed only in a direction where it has channels. The mono/stereo Headset
    // appears in both lists, and USB Mic appears only among the inputs.
    EXPECT_EQ(labels(DeviceType::output), (QStringList{"Speakers", "Headphones", "Headset"}));
    EXPECT_EQ(labels(DeviceType::input), (QStringList{"USB Mic", "Headset"}));
}

TEST_F(DeviceListTest, DisconnectedDevicesAppearOnlyWithTheSettingAndInPriorityOrder)
{
    // Removing a device is not enough on its own: the list drops the row only after
    // refreshDevices.
    sim_->removeDevice(headphones_);
    refreshDevices();
    EXPECT_EQ(labels(DeviceType::output), (QStringList{"Speakers", "Headset"}));

    setShowDisconnectedDevices(true);
    // The setting brings the disconnected device back in its priority slot, between Speakers and
    // Headset, not at the end.
    EXPECT_EQ(labels(DeviceType::output), (QStringList{"Speakers", "Headphones", "Headset"}));
    // Same label colour as a connected row, and no hover highlight.
    DeviceRow* gone = row(DeviceType::output, "Headphones");
    EXPECT_EQ(gone->clickableRow()->fields().foregroundColor, SemanticColor::primary());
    EXPECT_EQ(gone->rowBackground(true), SemanticColor::clear());
}

TEST_F(DeviceListTest, AHiddenDeviceLeavesOnlyThatListEvenAsTheDefault)
{
    const quint32 defaultInput = manager_->UiSelectedInputId();
    ASSERT_EQ(defaultInput, mic_);
    // Hiding the default input removes its row but leaves the id the manager reports as selected
    // unchanged. As a result, no remaining input row is marked selected.
    manager_->hideDevice(DeviceType::input, QStringLiteral("usb-mic"));
    EXPECT_EQ(labels(DeviceType::input), (QStringList{"Headset"}));
    EXPECT_EQ(manager_->UiSelectedInputId(), defaultInput);
    for (DeviceRow* deviceRow : rows(DeviceType::input)) EXPECT_FALSE(deviceRow->isSelected());

    // Hiding is per direction: the headset leaves the output list but stays among the inputs.
    manager_->hideDevice(DeviceType::output, QStringLiteral("headset"));
    EXPECT_EQ(labels(DeviceType::output), (QStringList{"Speakers", "Headphones"}));
    EXPECT_EQ(labels(DeviceType::input), (QStringList{"Headset"}));
}

TEST_F(DeviceListTest, TheDefaultIsBlueByPriorityAndTheLockColourWhenLocked)
{
    DeviceRow* speakers = row(DeviceType::output, "Speakers");
    DeviceRow* headphones = row(DeviceType::output, "Headphones");
    // With no lock, the first row by priority is selected. It has a 0.3 blue background, while
    // other rows are clear unless hovered (secondary at 0.1).
    EXPECT_TRUE(speakers->isSelected());
    EXPECT_FALSE(headphones->isSelected());
    EXPECT_EQ(speakers->rowBackground(false), SemanticColor::systemBlue(0.3));
    EXPECT_EQ(headphones->rowBackground(false), SemanticColor::clear());
    EXPECT_EQ(headphones->rowBackground(true), SemanticColor::secondary(0.1));
    EXPECT_FALSE(view_->lockControl(DeviceType::output)->isLocked());

    manager_->lockDevice(DeviceType::output, headphones_);
    // The lock takes effect in the window only after settle lets the pending update apply.
    settle();
    EXPECT_TRUE(headphones->isSelected());
    EXPECT_FALSE(speakers->isSelected());
    EXPECT_EQ(headphones->rowBackground(false), SemanticColor::lockedBackground(0.6));
    EXPECT_EQ(speakers->rowBackground(false), SemanticColor::clear());
    // Only the locked direction's control reports locked; the input control is unaffected.
    EXPECT_TRUE(view_->lockControl(DeviceType::output)->isLocked());
    EXPECT_FALSE(view_->lockControl(DeviceType::input)->isLocked());
    // The locked colour differs from the blue of a default chosen by priority.
    EXPECT_NE(SemanticColor::lockedBackground(0.6).resolved(apptest::lightPalette()),
              SemanticColor::systemBlue(0.3).resolved(apptest::lightPalette()));

    view_->setPalette(apptest::darkPalette());
    // In the dark palette, the hover background of a row uses 0.2 instead of the light palette's
    // 0.1.
    EXPECT_EQ(speakers->rowBackground(true), SemanticColor::secondary(0.2));
}

TEST_F(DeviceListTest, WhileNothingIsPublishedEveryDisconnectedRecordCountsAsSelected)
{
    manager_->setLockedOutputUid(std::nullopt);
    sim_->removeDevice(speakers_);
    sim_->removeDevice(headphones_);
    sim_->removeDevice(headset_);
    refreshDevices();
    // With every output gone and no lock, the selected output id is 0. Every disconnected row
    // shown by the setting then counts as selected.
    ASSERT_EQ(manager_->UiSelectedOutputId(), 0u);
    setShowDisconnectedDevices(true);
    for (DeviceRow* deviceRow : rows(DeviceType::output)) EXPECT_TRUE(deviceRow->isSelected()) << deviceRow->device().label.toStdString();
}

TEST_F(DeviceListTest, TheLockControlUnlocksAndTheDirectionFollowsPriorityAgain)
{
    manager_->lockDevice(DeviceType::output, headphones_);
    settle();
    LockControl* lock = view_->lockControl(DeviceType::output);
    const QSize lockedSize = lock->size();

    // While hovered, the locked control shows the open lock, hinting that a click will unlock.
    hover(lock, true);
    EXPECT_TRUE(lock->isLockHovered());
    EXPECT_EQ(lock->symbolName(), QStringLiteral("lock.open.fill"));
    click(lock);
    // One click gives exactly one unlock line. It clears the lock both in memory and in QSettings,
    // but it only marks an update as pending.
    EXPECT_EQ(count(QStringLiteral("🔓 Unlocked output device")), 1);
    EXPECT_FALSE(manager_->lockedOutputUid().has_value());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("lockedOutputUid")));
    EXPECT_TRUE(manager_->hasPendingUpdate());
    // Only after settle does priority choose Speakers again. The control then stops taking mouse
    // events and keeps the size it had while locked.
    settle();
    EXPECT_EQ(manager_->UiSelectedOutputId(), speakers_);
    EXPECT_FALSE(lock->isLocked());
    EXPECT_FALSE(lock->isLockHovered());
    EXPECT_TRUE(lock->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(lock->size(), lockedSize);
}

class NumberedList : public apptest::MenuTest {};

TEST_F(NumberedList, OnlyTheChosenListIsNumberedAndOnlyUpToNine)
{
    // Thirteen outputs are enough to go past both the nine-digit numbering and the 300-pixel
    // height cap.
    for (int i = 1; i <= 13; ++i)
        addDevice("out-" + std::to_string(i), "Output " + std::to_string(i), none, stereo);
    addDevice("usb-mic", "USB Mic", mono, none);
    start();
    // Without a keyboard selection, every row shows "-" instead of a number.
    EXPECT_EQ(numbers(DeviceType::output), QStringList(13, QStringLiteral("-")));

    controller_->setKeyboardSelectionType(DeviceType::output);
    // Only the chosen direction is numbered, and only rows 1 to 9 get digits, since there are only
    // nine number keys. The input list keeps its "-".
    EXPECT_EQ(numbers(DeviceType::output), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "-", "-", "-", "-"}));
    EXPECT_EQ(numbers(DeviceType::input), (QStringList{"-"}));
    // Thirteen rows of 24 pass the 300 cap: the list scrolls.
    EXPECT_EQ(view_->list(DeviceType::output)->sizeHint().height(), DeviceList::maximumListHeight);
    // 13 rows x 24 = 312 is above the cap, so the output list is capped at maximumListHeight. One
    // input row gives 24.
    EXPECT_EQ(view_->list(DeviceType::input)->sizeHint().height(), 24);
}

} // namespace

namespace {

// No devices are added, so start is called inside the test.
class AppearanceTest : public apptest::MenuTest {};

TEST_F(AppearanceTest, SwitchingToDarkDimsTheVersionLineAndHintsAtOnce)
{
    start();
    // Alpha is read before and after setPalette without spinning the event loop, which proves the
    // change applies at once. With a base alpha of 217, light gives 217 x 0.5, about 109, and dark
    // gives 217 x 0.3, about 65. The tolerance of 1 covers rounding.
    const int lightAlpha = view_->versionLabel()->drawnColor().alpha();
    view_->setPalette(apptest::darkPalette());
    const int darkAlpha = view_->versionLabel()->drawnColor().alpha();
    EXPECT_NEAR(lightAlpha, qRound(217 * 0.5), 1);
    EXPECT_NEAR(darkAlpha, qRound(217 * 0.3), 1);
    EXPECT_EQ(view_->versionLabel()->text(), QStringLiteral("Version 1.2.3"));
}

// The hover highlight belongs to the row under the pointer, also when rows move under a
// pointer that stays put.
class HoverFollowTest : public DeviceListTest {
protected:
    // The real cursor is moved to the centre of the row, and the list is asked to re-check which
    // row lies under it, without waiting for a mouse-move event.
    void pointAt(DeviceRow* target)
    {
        QCursor::setPos(target->clickableRow()->mapToGlobal(target->clickableRow()->rect().center()));
        view_->list(DeviceType::output)->followPointer();
    }
    // Collects the label of each output row that reports hovered; the tests expect exactly one.
    QStringList hovered() const
    {
        QStringList found;
        for (DeviceRow* deviceRow : rows(DeviceType::output))
            if (deviceRow->clickableRow()->isHovered()) found << deviceRow->device().label;
        return found;
    }
};

TEST_F(HoverFollowTest, WhenTheListChangesTheHighlightMovesToTheRowNowUnderThePointer)
{
    // The window is moved to a known spot and the loop is spun so the move takes effect before
    // mapToGlobal is used for cursor positions.
    view_->move(100, 100);
    testsupport::spinEventLoop(5);
    pointAt(row(DeviceType::output, "Headphones"));
    ASSERT_EQ(hovered(), QStringList{"Headphones"});

    // The new order puts Speakers in the second slot, where Headphones was, so the unmoved pointer
    // now rests on Speakers. The wait allows up to 10 seconds for the list to notice.
    storeOutputOrder({QStringLiteral("headset"), QStringLiteral("speakers"), QStringLiteral("headphones")});
    ASSERT_EQ(labels(DeviceType::output), (QStringList{"Headset", "Speakers", "Headphones"}));
    EXPECT_TRUE(testsupport::waitUntil([this] { return hovered() == QStringList{"Speakers"}; }, 10'000))
        << hovered().join(',').toStdString();

    // The row under the pointer goes: the one moving up into its place takes the highlight.
    sim_->removeDevice(speakers_);
    // Removing Speakers moves Headphones up into the second slot, under the pointer again.
    refreshDevices();
    EXPECT_TRUE(testsupport::waitUntil([this] { return hovered() == QStringList{"Headphones"}; }, 10'000))
        << hovered().join(',').toStdString();
}

TEST_F(HoverFollowTest, WhenTheListScrollsTheHighlightMovesToTheRowNowUnderThePointer)
{
    // Fifteen more outputs make 18 rows, enough for the list to scroll.
    for (int n = 1; n <= 15; ++n) addDevice("more-" + std::to_string(n), "More " + std::to_string(n), none, stereo);
    refreshDevices();
    view_->move(100, 100);
    testsupport::spinEventLoop(5);
    DeviceList* outputs = view_->list(DeviceType::output);
    ASSERT_GT(outputs->verticalScrollBar()->maximum(), 0);
    pointAt(rows(DeviceType::output)[2]);
    ASSERT_EQ(hovered(), QStringList{rows(DeviceType::output)[2]->device().label});

    // Scrolling by two row heights brings the row two places further down, index 4, under the
    // pointer that was over index 2. The check is immediate, with no wait.
    outputs->verticalScrollBar()->setValue(MenuClickableRow::rowHeight * 2);
    EXPECT_EQ(hovered(), QStringList{rows(DeviceType::output)[4]->device().label});
}

} // namespace
