// Clicks on device rows: lock, unlock or nothing, with the log lines; the alias in the line;
// a device whose lock failed, with its explanation and hide button.

#include "app/DeviceList.h"
#include "app/MenuClickableRow.h"
#include "app/MenuFonts.h"
#include "app/SymbolView.h"
#include "tests/app/MenuFixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

namespace {

using enginetest::mono;
using enginetest::none;
using enginetest::stereo;

// The headset again has both directions, so it also has a row in the input list.
class DeviceRowTest : public apptest::MenuTest {
protected:
    void SetUp() override
    {
        speakers_ = addDevice("speakers", "Speakers", none, stereo);
        headphones_ = addDevice("headphones", "Headphones", none, stereo);
        headset_ = addDevice("headset", "Headset", mono, stereo);
        start();
    }
    QString describe(const QString& label, const QString& uid, AudioObjectID id) const
    {
        // Builds the device text used in log lines, for example "Speakers (uid: speakers; id: 7)".
        return label + QStringLiteral(" (uid: ") + uid + QStringLiteral("; id: ") + QString::number(id) + QLatin1Char(')');
    }

    // A manual lock of the device that the hardware refuses: the device becomes unselectable.
    void failLockOf(const char* label)
    {
        // Every default-device write fails with -50 during the click, so the lock is refused.
        // Writes are restored afterwards so later steps succeed.
        sim_->failDefaultWrites(-50);
        click(row(DeviceType::output, label)->clickableRow());
        settle();
        sim_->failDefaultWrites(std::nullopt);
    }

    AudioObjectID speakers_ = 0, headphones_ = 0, headset_ = 0;
};

// A single row-click scenario: an optional earlier lock, the clicked label, which log line is
// expected, and the locked uid expected after settle.
struct ClickCase {
    const char* name;
    const char* lockFirst; // label locked before the click, or nullptr
    const char* clicked;
    const char* expectedLine; // "lock" or "unlock"
    const char* expectedLockedUid; // after the click and the update, or nullptr
};

// Clicking the locked default unlocks it. Clicking any other row locks it, including the unlocked
// default by priority, and a new lock replaces the old one.
const ClickCase kClickCases[] = {
    {"LockedDefaultUnlocks", "Headphones", "Headphones", "unlock", nullptr},
    {"DefaultByPriorityLocks", nullptr, "Speakers", "lock", "speakers"},
    {"OtherDeviceLocks", nullptr, "Headphones", "lock", "headphones"},
    {"OtherDeviceWhileLockedLocksIt", "Headphones", "Headset", "lock", "headset"},
};

class RowClick : public DeviceRowTest, public testing::WithParamInterface<ClickCase> {};

TEST_P(RowClick, LocksOrUnlocksWithItsLogLineAndEndsKeyboardMode)
{
    const ClickCase& c = GetParam();
    if (c.lockFirst) {
        click(row(DeviceType::output, c.lockFirst)->clickableRow());
        settle();
    }
    // Keyboard mode is turned on just before the click, so the test can see that the click ends
    // it.
    controller_->setKeyboardSelectionType(DeviceType::output);
    DeviceRow* target = row(DeviceType::output, c.clicked);
    // The device is copied before the click so the expected log line uses the device the row
    // showed when it was clicked.
    const AudioDevice device = target->device();
    click(target->clickableRow());

    const QString line = QLatin1String(c.expectedLine) == QLatin1String("unlock")
                             ? QStringLiteral("User unlocked output device manually. ")
                             : QStringLiteral("User updated output manually. ");
    // The log line is counted right after the click, before settle; the lock itself is checked
    // after settle.
    EXPECT_EQ(count(line + describe(device.label, device.uid, AudioObjectID(device.id))), 1);
    EXPECT_EQ(controller_->keyboardSelectionType(), std::nullopt);
    settle();
    EXPECT_EQ(manager_->lockedOutputUid(), c.expectedLockedUid ? std::optional(QString::fromLatin1(c.expectedLockedUid))
                                                                : std::nullopt);
}

// Each instance is named after its case, so a failure shows which scenario broke.
INSTANTIATE_TEST_SUITE_P(Cases, RowClick, testing::ValuesIn(kClickCases),
                         [](const testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceRowTest, ADisconnectedRowIgnoresClicksAndKeepsKeyboardMode)
{
    sim_->removeDevice(headphones_);
    refreshDevices();
    setShowDisconnectedDevices(true);
    controller_->setKeyboardSelectionType(DeviceType::input);
    const qsizetype before = messages().size();
    // A disconnected row ignores the click entirely: no log line, keyboard mode stays on inputs,
    // and no lock is set.
    click(row(DeviceType::output, "Headphones")->clickableRow());
    EXPECT_EQ(messages().size(), before);
    EXPECT_EQ(controller_->keyboardSelectionType(), DeviceType::input);
    EXPECT_FALSE(manager_->lockedOutputUid().has_value());
}

TEST_F(DeviceRowTest, TheLogLineNamesTheAliasAfterTheUid)
{
    AudioDevice aliased = *record(QStringLiteral("headphones"));
    aliased.currentAliasUid = QStringLiteral("headphones-2");
    // The row is built on its own, outside the window, and rowTapped is called directly. With an
    // alias set, the uid part reads "headphones [alias: headphones-2]".
    DeviceRow standalone(*manager_, *controller_);
    standalone.setRow(aliased, DeviceType::output, false, std::nullopt);
    standalone.rowTapped();
    EXPECT_TRUE(messages().contains(QStringLiteral("User updated output manually. Headphones (uid: headphones [alias: headphones-2]; id: ") +
                         QString::number(headphones_) + QLatin1Char(')')));
}

TEST_F(DeviceRowTest, ANameFromOutsideIsDrawnOnOneLineWithItsDirectionIsolated)
{
    const QString fsi(QChar(0x2068)), pdi(QChar(0x2069)), rlo(QChar(0x202E)), lri(QChar(0x2066));
    struct Case {
        const char* name;
        QString label;
        QString shown;
    };
    // The drawn label is wrapped in a first-strong isolate and its closer. LF, CRLF, CR, line
    // separator and paragraph separator each become one space. A stray closer is dropped, since it
    // would end the outer isolate early. An isolate left open gets its own closer before the outer
    // one, and a balanced isolate is kept.
    const Case cases[] = {
        {"plain", QStringLiteral("Speakers"), fsi + QStringLiteral("Speakers") + pdi},
        {"line breaks", QStringLiteral("Desk\nSpeakers\r\nLeft\u2028Right\u2029Rear\rEnd"),
         fsi + QStringLiteral("Desk Speakers Left Right Rear End") + pdi},
        {"an override", rlo + QStringLiteral("srekaepS"), fsi + rlo + QStringLiteral("srekaepS") + pdi},
        // A closer of the name's own would end the isolate around it.
        {"a stray closer", QStringLiteral("abc") + pdi + rlo + QStringLiteral("xyz"),
         fsi + QStringLiteral("abc") + rlo + QStringLiteral("xyz") + pdi},
        {"an isolate left open", lri + QStringLiteral("abc"), fsi + lri + QStringLiteral("abc") + pdi + pdi},
        {"an isolate of its own", lri + QStringLiteral("abc") + pdi + QStringLiteral("d"),
         fsi + lri + QStringLiteral("abc") + pdi + QStringLiteral("d") + pdi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioDevice device = *record(QStringLiteral("speakers"));
        device.label = c.label;
        DeviceRow standalone(*manager_, *controller_);
        standalone.setRow(device, DeviceType::output, false, std::nullopt);
        const QString label = standalone.clickableRow()->fields().label;
        EXPECT_EQ(label, c.shown);
        EXPECT_EQ(standalone.device().label, c.label); // only the drawing changes
        // As the row draws a label that fits.
        const QFontMetrics metrics(menufonts::body());
        // Comparing against the height of a single "X" catches any line break still left in the
        // drawn label.
        EXPECT_EQ(metrics.boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft | Qt::AlignVCenter, label).height(),
                  metrics.boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("X")).height())
            << "drawn on more than one line";
    }
}

TEST_F(DeviceRowTest, AFailedLockDimsTheRowWhichExplainsItselfIgnoresClicksAndCanBeHidden)
{
    // A refused lock puts the headset among the unselectable uids and changes each of its rows.
    failLockOf("Headset");
    ASSERT_TRUE(manager_->unselectableDeviceUids().contains(QStringLiteral("headset")));

    DeviceRow* headset = row(DeviceType::output, "Headset");
    EXPECT_TRUE(headset->isUnselectable());
    EXPECT_FALSE(headset->unselectableSymbol()->isHidden());
    // The slash symbol follows the direction: a speaker on the output row and a microphone on the
    // input row. The hide button appears only on the failed device.
    EXPECT_EQ(headset->unselectableSymbol()->symbolName(), QStringLiteral("speaker.slash"));
    EXPECT_EQ(row(DeviceType::input, "Headset")->unselectableSymbol()->symbolName(), QStringLiteral("mic.slash"));
    EXPECT_FALSE(headset->hideButton()->isHidden());
    // The label is drawn at 0.3 and the row gets no hover background, so it doesn't look
    // clickable.
    EXPECT_EQ(headset->clickableRow()->fields().foregroundColor, SemanticColor::primary(0.3));
    EXPECT_EQ(headset->rowBackground(true), SemanticColor::clear());
    EXPECT_TRUE(row(DeviceType::output, "Speakers")->hideButton()->isHidden());

    hover(headset->unselectableSymbol(), true);
    EXPECT_TRUE(headset->isExplanationShown());
    hover(headset->unselectableSymbol(), false);
    EXPECT_FALSE(headset->isExplanationShown());

    const qsizetype before = messages().size();
    // A click on an unselectable row is ignored and adds no log line.
    click(headset->clickableRow());
    EXPECT_EQ(messages().size(), before);

    controller_->setKeyboardSelectionType(DeviceType::output);
    // The hide button keeps keyboard mode and removes the device only from the output list.
    click(headset->hideButton());
    EXPECT_EQ(controller_->keyboardSelectionType(), DeviceType::output);
    EXPECT_EQ(labels(DeviceType::output), (QStringList{"Speakers", "Headphones"}));
    EXPECT_EQ(labels(DeviceType::input), (QStringList{"Headset"}));
}

TEST_F(DeviceRowTest, TheExplanationClosesWithTheWindow)
{
    failLockOf("Headset");
    DeviceRow* headset = row(DeviceType::output, "Headset");
    hover(headset->unselectableSymbol(), true);
    ASSERT_TRUE(headset->isExplanationShown());
    // Hiding the window also closes an explanation that is open.
    view_->hide();
    EXPECT_FALSE(headset->isExplanationShown());
}

// A double-click arrives as a click and then a double-click press: the second press must not
// unlock what the first click just locked.
TEST_F(DeviceRowTest, ADoubleClickLocksOnceAndKeepsTheLock)
{
    // Headphones is locked first. If the second press of the double-click were taken as a click on
    // the now-locked headset, it would unlock it.
    click(row(DeviceType::output, "Headphones")->clickableRow());
    settle();
    ASSERT_EQ(manager_->lockedOutputUid(), QStringLiteral("headphones"));

    MenuClickableRow* headset = row(DeviceType::output, "Headset")->clickableRow();
    const QPoint at(20, headset->height() / 2);
    QTest::mouseClick(headset, Qt::LeftButton, {}, at);
    settle(); // the window shows the headset as the locked default before the second press
    // The press and release are sent directly to mimic the second half of a double-click: a
    // double-click press with the left button held, then a release with no buttons held.
    QMouseEvent doublePress(QEvent::MouseButtonDblClick, at, headset->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    QApplication::sendEvent(headset, &doublePress);
    QMouseEvent release(QEvent::MouseButtonRelease, at, headset->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(headset, &release);
    settle();

    // The headset ends up locked, with one lock line and no unlock line.
    EXPECT_EQ(manager_->lockedOutputUid(), QStringLiteral("headset"));
    EXPECT_EQ(count(QStringLiteral("User updated output manually. ") + describe("Headset", "headset", headset_)), 1);
    EXPECT_EQ(messagesStartingWith(QStringLiteral("User unlocked output device manually.")).size(), 0);
}

// A row rectangle, in screen coordinates, and the explanation rectangle expected for it.
struct PlacementCase {
    const char* name;
    QRect row;
    QRect expected;
};

// A 200 x 40 explanation for a 240 x 24 row on a 1000 x 700 screen.
const PlacementCase kPlacementCases[] = {
    {"RoomOnTheRight", QRect(100, 300, 240, 24), QRect(344, 291, 200, 40)},
    {"TrayAtTheRightEdge", QRect(755, 30, 240, 24), QRect(551, 21, 200, 40)},
    {"TopRowAtTheRightEdgeStaysOnScreen", QRect(755, 2, 240, 24), QRect(551, 0, 200, 40)},
    {"NoRoomBesideGoesBelow", QRect(0, 300, 1000, 24), QRect(0, 328, 200, 40)},
    {"NoRoomBesideOrBelowGoesAbove", QRect(0, 670, 1000, 24), QRect(0, 626, 200, 40)},
};

class ExplanationPlacement : public testing::TestWithParam<PlacementCase> {};

// The explanation is centred on the row's centre y, with a gap of 4 pixels. In RoomOnTheRight,
// centre y is 311 and 311 - 20 = 291, while x is 340 + 4 = 344. At the right edge it goes left,
// 755 - 4 - 200 = 551, and a y of -7 is clamped to 0. Without room beside, it goes below, 324 + 4
// = 328, or above, 670 - 4 - 40 = 626.
TEST_P(ExplanationPlacement, StaysOnTheScreenAndOffTheRow)
{
    const PlacementCase& c = GetParam();
    const QRect screen(0, 0, 1000, 700);
    // explanationPosition returns only the top-left corner; the size is added here to compare
    // whole rectangles.
    const QRect placed(explanationPosition(c.row, c.row.center().y(), QSize(200, 40), screen), QSize(200, 40));
    EXPECT_EQ(placed, c.expected);
    EXPECT_TRUE(screen.contains(placed));
    EXPECT_FALSE(placed.intersects(c.row));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExplanationPlacement, testing::ValuesIn(kPlacementCases),
                         [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceRowTest, TheExplanationOfARowAtTheScreensRightEdgeOpensOnTheScreenBesideTheRow)
{
    failLockOf("Headset");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // screen.right() + 1 is the first column past the screen, so subtracting the width puts the
    // window's right edge on the screen's edge.
    view_->move(screen.right() + 1 - view_->width(), 10);
    testsupport::spinEventLoop(5);
    DeviceRow* headset = row(DeviceType::output, "Headset");
    hover(headset->unselectableSymbol(), true);
    ASSERT_TRUE(headset->isExplanationShown());
    const QRect explanation = headset->explanation()->geometry();
    const QRect rowRect(headset->mapToGlobal(QPoint(0, 0)), headset->size());
    EXPECT_TRUE(screen.contains(explanation)) << explanation.x() << "," << explanation.y();
    // Both rectangles are in global coordinates, so the explanation must land on the screen and
    // beside the row, not over it.
    EXPECT_FALSE(explanation.intersects(rowRect));
}

} // namespace
