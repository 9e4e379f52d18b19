// Keyboard control of the menu-bar window: o, i, Escape and the digits.

#include "app/MenuClickableRow.h"
#include "tests/app/MenuFixture.h"

namespace {

using enginetest::mono;
using enginetest::none;
using enginetest::stereo;

// Two outputs and one input, so the Output list has rows 1 and 2 and the Input list only row 1;
// start() leaves the window open.
class KeyboardTest : public apptest::MenuTest {
protected:
    void SetUp() override
    {
        speakers_ = addDevice("speakers", "Speakers", none, stereo);
        headphones_ = addDevice("headphones", "Headphones", none, stereo);
        mic_ = addDevice("usb-mic", "USB Mic", mono, none);
        start();
    }
    AudioObjectID speakers_ = 0, headphones_ = 0, mic_ = 0;
};

// One key sequence, pressed in order with no modifiers, with the keyboard mode expected afterwards
// (nullopt for none) and whether the window is still open.
struct KeysCase {
    const char* name;
    std::vector<int> keys;
    std::optional<DeviceType> expectedMode;
    bool expectedOpen;
};

const KeysCase kKeysCases[] = {
    {"OutputList", {Qt::Key_O}, DeviceType::output, true},
    {"InputList", {Qt::Key_I}, DeviceType::input, true},
    {"SameLetterTwiceLeaves", {Qt::Key_O, Qt::Key_O}, std::nullopt, true},
    {"OtherLetterMoves", {Qt::Key_O, Qt::Key_I}, DeviceType::input, true},
    {"EscapeLeavesModeKeepsWindow", {Qt::Key_O, Qt::Key_Escape}, std::nullopt, true},
    {"SecondEscapeCloses", {Qt::Key_O, Qt::Key_Escape, Qt::Key_Escape}, std::nullopt, false},
    {"DigitBeyondListKeepsMode", {Qt::Key_O, Qt::Key_3}, DeviceType::output, true},
    {"DigitWithoutModeIgnored", {Qt::Key_1}, std::nullopt, true},
    {"OtherKeysIgnored", {Qt::Key_O, Qt::Key_X, Qt::Key_0}, DeviceType::output, true},
};

class KeySequence : public KeyboardTest, public testing::WithParamInterface<KeysCase> {};

TEST_P(KeySequence, MovesTheModeAndTheWindow)
{
    for (int key : GetParam().keys) press(key);
    EXPECT_EQ(controller_->keyboardSelectionType(), GetParam().expectedMode);
    EXPECT_EQ(controller_->isMenuOpen(), GetParam().expectedOpen);
    // No sequence in the table names an existing row while in a mode, so nothing may end up
    // locked.
    EXPECT_FALSE(manager_->lockedOutputUid().has_value());
    EXPECT_FALSE(manager_->lockedInputUid().has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, KeySequence, testing::ValuesIn(kKeysCases),
                         [](const testing::TestParamInfo<KeysCase>& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, KeysWithModifiersAreNotTheWindowsKeys)
{
    press(Qt::Key_O, Qt::ShiftModifier);
    press(Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(controller_->keyboardSelectionType(), std::nullopt);
    press(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settingsOpened_, 1);
    EXPECT_FALSE(controller_->isMenuOpen());
}

TEST_F(KeyboardTest, DigitsLockUnlockAndEndTheMode)
{
    // Another row: lock it.
    press(Qt::Key_O);
    press(Qt::Key_2);
    // A digit that names a row ends the mode at once; the lock itself is seen only after the
    // manager settles.
    EXPECT_EQ(controller_->keyboardSelectionType(), std::nullopt);
    settle();
    EXPECT_EQ(manager_->lockedOutputUid(), QStringLiteral("headphones"));
    EXPECT_EQ(manager_->UiSelectedOutputId(), headphones_);

    // The locked default: unlock.
    press(Qt::Key_O);
    // Row 2 is now the locked default, so the same keys unlock it and the selection falls back to
    // Speakers by priority.
    press(Qt::Key_2);
    EXPECT_EQ(controller_->keyboardSelectionType(), std::nullopt);
    settle();
    EXPECT_FALSE(manager_->lockedOutputUid().has_value());
    EXPECT_EQ(manager_->UiSelectedOutputId(), speakers_);

    // The default chosen by priority: lock it (keypad digits count).
    press(Qt::Key_I);
    // A keypad digit counts like a top-row digit; USB Mic is already the default by priority, yet
    // its digit locks it rather than unlocking.
    press(Qt::Key_1, Qt::KeypadModifier);
    settle();
    EXPECT_EQ(manager_->lockedInputUid(), QStringLiteral("usb-mic"));
    EXPECT_EQ(manager_->inputSelectionReason(), DeviceSelectionReason::locked);
}

TEST_F(KeyboardTest, ADisconnectedRowKeepsItsNumberButItsDigitDoesNothingAndHiddenRowsHaveNone)
{
    // Speakers goes away but stays listed as disconnected, and HDMI is added and then hidden, so
    // the Output list keeps Speakers at 1, Headphones at 2 and gives HDMI no row.
    sim_->removeDevice(speakers_);
    refreshDevices();
    setShowDisconnectedDevices(true);
    addDevice("hdmi", "HDMI", none, stereo);
    refreshDevices();
    manager_->hideDevice(DeviceType::output, QStringLiteral("hdmi"));

    press(Qt::Key_O);
    EXPECT_EQ(numbers(DeviceType::output), (QStringList{"1", "2"}));
    EXPECT_EQ(labels(DeviceType::output), (QStringList{"Speakers", "Headphones"}));
    // The disconnected row's digit neither locks it nor ends the mode.
    press(Qt::Key_1);
    EXPECT_EQ(controller_->keyboardSelectionType(), DeviceType::output);
    EXPECT_FALSE(manager_->lockedOutputUid().has_value());
}

TEST_F(KeyboardTest, ClosingTheWindowClearsTheModeAfterTheClose)
{
    press(Qt::Key_I);
    controller_->setMenuOpen(false);
    // Closing keeps the mode for the current turn; it is cleared only in a later one.
    EXPECT_EQ(controller_->keyboardSelectionType(), DeviceType::input);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !controller_->keyboardSelectionType().has_value(); }));
    controller_->setMenuOpen(true);
    // After reopening, the Input rows show no numbers; numbers() reports a row without a hint as
    // "-".
    EXPECT_EQ(numbers(DeviceType::input), (QStringList{"-"}));
}

TEST_F(KeyboardTest, SettingsRowClosesTheWindowEndsTheModeAndOpensSettings)
{
    press(Qt::Key_O);
    click(view_->settingsRow());
    EXPECT_EQ(settingsOpened_, 1);
    EXPECT_FALSE(controller_->isMenuOpen());
    EXPECT_EQ(controller_->keyboardSelectionType(), std::nullopt);
    click(view_->quitRow());
    EXPECT_EQ(quitRequests_, 1);
    // The hints show the commands as Ctrl+ combinations, the same keys
    // ControlCommaOpensTheSettingsAndControlQQuits presses.
    EXPECT_EQ(view_->quitRow()->commandHint(), QStringLiteral("Ctrl+Q"));
    EXPECT_EQ(view_->settingsRow()->commandHint(), QStringLiteral("Ctrl+,"));
}

TEST_F(KeyboardTest, ControlCommaOpensTheSettingsAndControlQQuits)
{
    press(Qt::Key_Q);
    EXPECT_EQ(quitRequests_, 0); // a bare "q" is no key of the window
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quitRequests_, 1);
    press(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settingsOpened_, 1);
}

} // namespace
