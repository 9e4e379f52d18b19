// The clickable row: its hint, its hover background and its click.

#include "app/MenuClickableRow.h"
#include "app/MenuFonts.h"
#include "tests/app/MenuFixture.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>

namespace {

using apptest::darkPalette;
using apptest::lightPalette;

// One hint case: the command given to the row, whether "Ctrl+" goes before it, the hint expected,
// and the inset expected after the last thing drawn.
struct HintCase {
    const char* name;
    std::optional<QString> command;
    bool showCommandPrefix;
    std::optional<QString> expectedHint;
    int trailingInset;
};

// Without a command there is no hint and the inset after the label is 13; with any command, even
// an empty one, there is a hint and the inset is 7; an empty command with the prefix shows just
// "Ctrl+", and without it an empty hint that still counts.
const HintCase kHintCases[] = {
    {"NoCommand", std::nullopt, true, std::nullopt, 13},
    {"SettingsComma", QStringLiteral(","), true, QStringLiteral("Ctrl+,"), 7},
    {"QuitQ", QStringLiteral("Q"), true, QStringLiteral("Ctrl+Q"), 7},
    {"RowDigit", QStringLiteral("3"), false, QStringLiteral("3"), 7},
    {"EmptyWithPrefix", QString(), true, QStringLiteral("Ctrl+"), 7},
    {"EmptyWithoutPrefix", QString(), false, QString(), 7},
};

class RowHint : public testing::TestWithParam<HintCase> {};

TEST_P(RowHint, ShowsTheCommandAsGiven)
{
    apptest::ensureGuiApplication();
    const HintCase& c = GetParam();
    MenuClickableRow row({QStringLiteral("Label"), makeColorResolver(rowHoverBackground), SemanticColor::primary(),
                          std::nullopt, std::nullopt, 4, c.command, c.showCommandPrefix});
    EXPECT_EQ(row.commandHint(), c.expectedHint);
    // The row is 24 high whatever its hint.
    EXPECT_EQ(row.height(), 24);
    // Hint or not, the label starts 13 in; the trailing inset follows from the hint.
    const int expectedWidth = 13 + QFontMetrics(menufonts::body()).horizontalAdvance(QStringLiteral("Label")) +
                              (c.expectedHint ? 8 + QFontMetrics(menufonts::hint()).horizontalAdvance(*c.expectedHint)
                                              : 0) +
                              c.trailingInset;
    // For NoCommand the width is 13 + label + 13; for QuitQ it is 13 + label + 8 + the width of
    // "Ctrl+Q" + 7.
    EXPECT_EQ(row.sizeHint().width(), expectedWidth);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowHint, testing::ValuesIn(kHintCases),
                         [](const testing::TestParamInfo<HintCase>& info) { return std::string(info.param.name); });

TEST(MenuClickableRowLabel, ALabelTooLongForTheRowIsCutInTheMiddleBeforeTheHintAndAShortOneIsShownWhole)
{
    apptest::ensureGuiApplication();
    const QString longLabel = QStringLiteral("Family 17h/19h HD Audio Controller Analog Stereo");
    for (const std::optional<QString>& command : {std::optional<QString>(QStringLiteral("5")), std::optional<QString>()}) {
        for (const QString& label : {longLabel, QStringLiteral("Speakers")}) {
            MenuClickableRow row({label, makeColorResolver(rowHoverBackground), SemanticColor::primary(), QFont::Normal,
                                  std::nullopt, 6, command, false});
            row.resize(240, 24);
            // The room the layout leaves after the label: spacing, hint and a 7 inset with a
            // command, a 13 inset without.
            const int hintRoom = command ? MenuClickableRow::labelHintSpacing +
                                               QFontMetrics(menufonts::hint()).horizontalAdvance(*command) + 7
                                         : 13;
            const int labelWidth = QFontMetrics(menufonts::body()).horizontalAdvance(row.shownLabel());
            // Whatever is shown of the label must fit in the 240-wide row together with that room.
            EXPECT_LE(13 + labelWidth + hintRoom, 240) << label.toStdString();
            if (label == longLabel) {
                EXPECT_TRUE(row.shownLabel().startsWith(QStringLiteral("Family")));
                // It starts and ends with the real text and has an ellipsis between, so the cut is
                // in the middle.
                EXPECT_TRUE(row.shownLabel().contains(QChar(0x2026)));
                EXPECT_TRUE(row.shownLabel().endsWith(QStringLiteral("Stereo")));
                EXPECT_TRUE(row.isLabelElided());
            } else {
                EXPECT_EQ(row.shownLabel(), label);
                EXPECT_FALSE(row.isLabelElided());
            }
        }
    }
}

// Three outputs of one card that differ only at the end of their names.
TEST(MenuClickableRowLabel, NamesThatDifferAtTheEndStayApartAndTheWholeNameIsTheTooltip)
{
    apptest::ensureGuiApplication();
    const QString base = QStringLiteral("Built-in Audio Digital Stereo ");
    QStringList shown;
    for (const QString& suffix : {QStringLiteral("(HDMI)"), QStringLiteral("(HDMI 2)"), QStringLiteral("(HDMI 3)")}) {
        MenuClickableRow row({base + suffix, makeColorResolver(rowHoverBackground), SemanticColor::primary(),
                              QFont::Normal, std::nullopt, 6, QStringLiteral("5"), false});
        row.resize(200, 24); // narrower than any of the names
        // Shown, so the row has a global position for the help event.
        row.show();
        ASSERT_TRUE(row.isLabelElided()) << row.shownLabel().toStdString();
        // A middle cut keeps the end of the name, so the three suffixes stay visible.
        EXPECT_TRUE(row.shownLabel().endsWith(suffix)) << row.shownLabel().toStdString();
        shown << row.shownLabel();

        QHelpEvent help(QEvent::ToolTip, QPoint(20, 12), row.mapToGlobal(QPoint(20, 12)));
        // The tooltip carries the whole name, not the cut one.
        QApplication::sendEvent(&row, &help);
        EXPECT_EQ(QToolTip::text(), base + suffix);
        // Hidden so the next name's check reads a fresh tooltip.
        QToolTip::hideText();
    }
    shown.removeDuplicates();
    // No two cut names came out the same.
    EXPECT_EQ(shown.size(), 3);

    // A name shown whole has no tooltip.
    MenuClickableRow whole({QStringLiteral("Speakers"), makeColorResolver(rowHoverBackground), SemanticColor::primary(),
                            QFont::Normal, std::nullopt, 6, std::nullopt, false});
    whole.resize(240, 24);
    whole.show();
    QHelpEvent help(QEvent::ToolTip, QPoint(20, 12), whole.mapToGlobal(QPoint(20, 12)));
    QApplication::sendEvent(&whole, &help);
    // A row shown whole sets no tooltip.
    EXPECT_TRUE(QToolTip::text().isEmpty());
}

TEST(RowHoverBackground, IsClearUntilHoveredThenSecondaryAtOneFifthInBothAppearances)
{
    EXPECT_EQ(rowHoverBackground(false), SemanticColor::clear());
    EXPECT_EQ(rowHoverBackground(false).resolved(lightPalette()).alpha(), 0);
    // Hovered, the background is secondary at 0.2, and it stays visible (alpha above zero) in the
    // light and the dark palette.
    EXPECT_EQ(rowHoverBackground(true), SemanticColor::secondary(0.2));
    for (const QPalette& palette : {lightPalette(), darkPalette()})
        EXPECT_GT(rowHoverBackground(true).resolved(palette).alpha(), 0);
}

TEST(MenuClickableRowPointer, HoverResolvesTheBackgroundAgainAndAClickOnAClearPartRunsTheActionOnce)
{
    apptest::ensureGuiApplication();
    int taps = 0;
    MenuClickableRow row({QStringLiteral("Quit"), makeColorResolver(rowHoverBackground), SemanticColor::primary(),
                          QFont::Normal, std::nullopt, 4, QStringLiteral("Q"), true});
    QObject::connect(&row, &MenuClickableRow::tapped, [&] { ++taps; });
    row.setPalette(lightPalette());
    row.resize(240, 24);
    row.show();
    // Not yet hovered, the background is fully clear.
    EXPECT_EQ(row.currentBackground().alpha(), 0);

    const QPointF inside(120, 12); // between label and hint: nothing drawn there
    // Sending the enter event directly makes the row resolve its background again against its own
    // palette.
    QEnterEvent enter(inside, inside, row.mapToGlobal(inside));
    QApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.isHovered());
    EXPECT_EQ(row.currentBackground(), SemanticColor::secondary(0.2).resolved(lightPalette()));

    // A click where nothing is drawn still counts as a click on the row.
    QTest::mouseClick(&row, Qt::LeftButton, {}, inside.toPoint());
    EXPECT_EQ(taps, 1);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    EXPECT_FALSE(row.isHovered());
    EXPECT_EQ(row.currentBackground().alpha(), 0);
}

// Qt delivers a double-click as press, release, double-click, release.
TEST(MenuClickableRowPointer, ADoubleClickRunsTheActionOnce)
{
    apptest::ensureGuiApplication();
    int taps = 0;
    MenuClickableRow row({QStringLiteral("Speakers"), makeColorResolver(rowHoverBackground), SemanticColor::primary(),
                          QFont::Normal, std::nullopt, 6, std::nullopt, false});
    QObject::connect(&row, &MenuClickableRow::tapped, [&] { ++taps; });
    row.resize(240, 24);
    row.show();
    const QPoint at(20, 12);
    QTest::mouseClick(&row, Qt::LeftButton, {}, at);
    QMouseEvent doublePress(QEvent::MouseButtonDblClick, at, row.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    // The double-click event must not count as a second tap.
    QApplication::sendEvent(&row, &doublePress);
    QMouseEvent release(QEvent::MouseButtonRelease, at, row.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&row, &release);
    EXPECT_EQ(taps, 1);
    // A second click after the double-click is a click again.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(20, 12), 1000);
    EXPECT_EQ(taps, 2);
}

TEST(HintOpacity, IsThreeTenthsDarkAndHalfLight)
{
    // The scheme is judged from the palette the helpers return, so those two palettes must read as
    // dark and light.
    EXPECT_EQ(colorSchemeOf(darkPalette()), ColorScheme::dark);
    EXPECT_EQ(colorSchemeOf(lightPalette()), ColorScheme::light);
    EXPECT_DOUBLE_EQ(hintOpacity(ColorScheme::dark), 0.3);
    EXPECT_DOUBLE_EQ(hintOpacity(ColorScheme::light), 0.5);
}

} // namespace
