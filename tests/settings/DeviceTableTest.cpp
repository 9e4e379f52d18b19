// The device priority table: drop arithmetic, foreign drops, height, reloads, keys and forgetting.
#include "app/settings/NSTableDeviceList.h"
#include "app/settings/ToggleSwitch.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/TestSupport.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTextLayout>

#include <cmath>
#include <QTest>

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

// Each device gets its uid, the label Device followed by the uid, and true for both flags that
// makeDevice takes.
std::vector<AudioDevice> devicesNamed(const QStringList& uids)
{
    std::vector<AudioDevice> devices;
    for (const QString& uid : uids) devices.push_back(makeDevice(uid, QStringLiteral("Device ") + uid, true, true));
    return devices;
}

// A name as the table and its alerts draw it: its direction isolated from the text around it.
QString isolated(const char* name)
{
    // U+2068 and U+2069 are the Unicode first-strong isolate and pop directional isolate, so a
    // right-to-left name cannot reorder the quotes or words beside it.
    return QChar(0x2068) + QString::fromUtf8(name) + QChar(0x2069);
}

// Whether the characters of text from position from on are laid out left to right.
bool laidOutLeftToRightFrom(const QString& text, qsizetype from)
{
    // Lays the text out as one line, 100'000 wide so nothing wraps, with a left-to-right base
    // direction; each cursor position from from on must lie strictly right of the one before, and
    // any reversed run breaks that.
    QTextLayout layout(text, QApplication::font());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100'000);
    layout.endLayout();
    for (qsizetype i = from; i + 1 < text.size(); ++i)
        if (line.cursorToX(int(i)) >= line.cursorToX(int(i + 1))) return false;
    return true;
}

std::vector<AudioDevice> manyDevices(int count)
{
    QStringList uids;
    // uid-0 up to uid-(count-1), named Device uid-0 and so on.
    for (int i = 0; i < count; ++i) uids << QStringLiteral("uid-%1").arg(i);
    return devicesNamed(uids);
}

class DeviceTableTest : public ApplicationTest {
protected:
    // The host is larger than the 300 by 400 table built below.
    void SetUp() override { host.resize(320, 500); }

    void build(std::vector<AudioDevice> devices, std::int64_t tab = 0)
    {
        // Forgetting is recorded and then, if failForget is set, fails with a RealmError;
        // otherwise it reports success.
        coordinator = describe(std::move(devices), tab).makeCoordinator([this](const QStringList& uids) {
            forgotten << uids;
            if (failForget) throw RealmError("disk I/O error");
            return true;
        });
        // The view starts from an empty description and is then updated with the coordinator's own
        // list, so rows appear through the same updateNSView path that later updates use.
        table = describe({}, tab).makeNSView(*coordinator, &host);
        table->resize(300, 400);
        describe(coordinator->devices(), tab).updateNSView(*coordinator);
        host.show();
    }

    NSTableDeviceList describe(std::vector<AudioDevice> devices, std::int64_t tab)
    {
        // Moves append the whole reported order to moves; toggles append the uid and its new state
        // to toggles.
        return {std::move(devices), tab, [this](const QStringList& uids) { moves << uids; },
                [this](const QString& uid, bool visible) { toggles << qMakePair(uid, visible); }};
    }

    void update(std::vector<AudioDevice> devices, std::int64_t tab = 0) { describe(std::move(devices), tab).updateNSView(*coordinator); }

    void selectRows(std::initializer_list<int> rows)
    {
        // Clears first, so rows becomes the whole selection; each row is selected across all its
        // columns.
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(coordinator->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    ToggleSwitch* switchAt(int row) const
    {
        QWidget* cell = table->indexWidget(coordinator->index(row, NSTableDeviceListCoordinator::visibleColumn));
        return cell ? cell->findChild<ToggleSwitch*>() : nullptr;
    }

    std::unique_ptr<NSTableDeviceList::Coordinator> coordinator;
    QWidget host;
    DeselectOnEscTableView* table = nullptr;
    QList<QStringList> moves;
    QList<QPair<QString, bool>> toggles;
    QList<QStringList> forgotten;
    bool failForget = false;
};

// row is the gap index of the drop, from 0 above the first row to the row count below the last;
// reported is the whole order that the move callback must receive.
struct DropCase {
    const char* dragged;
    int row;
    QStringList reported;
};

TEST_F(DeviceTableTest, DropReportsTheWholeNewOrder)
{
    // A to gap 2 in A, B, C: removing A leaves B, C and shifts the gap to 1, giving B, A, C; gaps
    // 0 and 1 both leave A in place, yet a move is still reported.
    const DropCase cases[] = {
        {"A", 2, {"B", "A", "C"}}, // above C
        {"C", 0, {"C", "A", "B"}}, // to the top
        {"A", 3, {"B", "C", "A"}}, // below the last row
        {"A", 0, {"A", "B", "C"}}, // its own place
        {"A", 1, {"A", "B", "C"}}, // just below itself
        {"B", 3, {"A", "C", "B"}},
    };
    build(devicesNamed({"A", "B", "C"}));
    for (const DropCase& c : cases) {
        SCOPED_TRACE(std::string(c.dragged) + " to row " + std::to_string(c.row));
        moves.clear();
        EXPECT_TRUE(coordinator->acceptDrop(QString::fromLatin1(c.dragged), c.row));
        ASSERT_EQ(moves.size(), 1);
        EXPECT_EQ(moves.first(), c.reported);
        // The table's own rows stay until the owner renders the new order.
        EXPECT_EQ(coordinator->pasteboardWriter(0), QStringLiteral("A"));
    }
}

TEST_F(DeviceTableTest, PlainTextFromElsewhereMovesTheDeviceItNames)
{
    build(devicesNamed({"A", "B", "C"}));
    QMimeData listed;
    listed.setText(QStringLiteral("C"));
    // The arguments are data, action, row, column and parent, as in QAbstractItemModel: row 1 is
    // the gap between A and B, so C lands second.
    EXPECT_TRUE(coordinator->canDropMimeData(&listed, Qt::CopyAction, 1, -1, {}));
    EXPECT_TRUE(coordinator->dropMimeData(&listed, Qt::CopyAction, 1, -1, {}));
    // A drop onto a row lands above it; a drop past the rows lands at the end.
    EXPECT_TRUE(coordinator->dropMimeData(&listed, Qt::CopyAction, -1, -1, coordinator->index(0, 0)));
    listed.setText(QStringLiteral("A"));
    EXPECT_TRUE(coordinator->dropMimeData(&listed, Qt::CopyAction, -1, -1, {}));
    // The rows are still A, B, C for each drop: C above row 0 gives C, A, B, and A past the end
    // gives B, C, A.
    EXPECT_EQ(moves, (QList<QStringList>{{"A", "C", "B"}, {"C", "A", "B"}, {"B", "C", "A"}}));

    moves.clear();
    QMimeData other;
    other.setText(QStringLiteral("some other text"));
    EXPECT_TRUE(coordinator->canDropMimeData(&other, Qt::CopyAction, 0, -1, {})); // offered as a move…
    EXPECT_FALSE(coordinator->dropMimeData(&other, Qt::CopyAction, 0, -1, {}));   // …then refused
    QMimeData noText;
    noText.setData(QStringLiteral("application/octet-stream"), "A");
    // Data with no text at all is refused both when offered and when dropped.
    EXPECT_FALSE(coordinator->canDropMimeData(&noText, Qt::CopyAction, 0, -1, {}));
    EXPECT_FALSE(coordinator->dropMimeData(&noText, Qt::CopyAction, 0, -1, {}));
    EXPECT_TRUE(moves.isEmpty());
}

TEST_F(DeviceTableTest, DragCarriesTheRowUidAsPlainText)
{
    build(devicesNamed({"A", "B", "C"}));
    // Indexes from rows 2 and 1 are passed; the payload names B, the device of row 1, as one uid
    // and not a list.
    std::unique_ptr<QMimeData> data(coordinator->mimeData({coordinator->index(2, 0), coordinator->index(1, 1)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), QStringLiteral("B"));
    EXPECT_TRUE(coordinator->mimeTypes().contains(QStringLiteral("text/plain")));
}

TEST_F(DeviceTableTest, MultiRowDragCarriesTheRowUnderThePointerAtThePress)
{
    build(devicesNamed({"A", "B", "C", "D"}));
    selectRows({0, 2});
    // Rows 0 and 2 are selected; pressing either keeps both, and the drag carries the pressed
    // row's uid.
    for (const auto& [row, uid] : {std::pair{2, "C"}, std::pair{0, "A"}}) {
        SCOPED_TRACE(uid);
        QTest::mousePress(table->viewport(), Qt::LeftButton, {}, table->visualRect(coordinator->index(row, 0)).center());
        EXPECT_EQ(table->selectionModel()->selectedRows().size(), 2); // pressing a selected row keeps the selection
        std::unique_ptr<QMimeData> data(table->dragData());
        ASSERT_TRUE(data);
        EXPECT_EQ(data->text(), QString::fromLatin1(uid));
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, table->visualRect(coordinator->index(row, 0)).center());
        // Puts back the two-row selection for the next pass.
        selectRows({0, 2});
    }
}

TEST_F(DeviceTableTest, DragOverTheHeaderOrTheTopEdgeScrollsUpAndADropThereLandsFirst)
{
    // Twenty rows, so the table can scroll.
    build(manyDevices(20));
    QScrollBar* bar = table->verticalScrollBar();
    QMimeData data;
    data.setText(QStringLiteral("uid-15"));
    // Sends enter then move at the point and expects both to be accepted, as they would be for a
    // drag arriving there.
    const auto hover = [&](QWidget* target, QPoint at) {
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        EXPECT_TRUE(move.isAccepted());
    };
    const auto leave = [&](QWidget* target) {
        QDragLeaveEvent left;
        QCoreApplication::sendEvent(target, &left);
    };

    // The top edge of the rows.
    bar->setValue(bar->maximum());
    ASSERT_GT(bar->value(), 0);
    // Three pixels below the viewport's top edge, the table keeps scrolling up until it reaches
    // the top, within a limit of 10000.
    hover(table->viewport(), QPoint(20, 3));
    EXPECT_TRUE(testsupport::waitUntil([&] { return bar->value() == 0; }, 10000));
    // In the middle it stops.
    bar->setValue(bar->maximum() / 2);
    // A move to the middle of the viewport ends the scrolling started above.
    QDragMoveEvent middle(QPoint(20, table->viewport()->height() / 2), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &middle);
    EXPECT_FALSE(table->isScrollingWhileDragging());
    leave(table->viewport());

    // The header, where the item view's own scrolling would stop.
    QWidget* header = table->horizontalHeader()->viewport();
    bar->setValue(bar->maximum());
    hover(header, QPoint(20, 5));
    EXPECT_TRUE(table->isScrollingWhileDragging());
    EXPECT_TRUE(testsupport::waitUntil([&] { return bar->value() == 0; }, 10000));
    // Dropped on the header, uid-15 lands first in the reported order of all 20 devices.
    QDropEvent drop(QPointF(20, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(header, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves.first().first(), QStringLiteral("uid-15"));
    EXPECT_EQ(moves.first().size(), 20);

    // Leaving the header stops the scrolling; text that is no device is not offered there.
    bar->setValue(bar->maximum());
    hover(header, QPoint(20, 5));
    leave(header);
    EXPECT_FALSE(table->isScrollingWhileDragging());
    // An image carries no text, so the header does not accept the drag.
    QMimeData image;
    image.setImageData(QImage(4, 4, QImage::Format_RGB32));
    QDragEnterEvent imageEnter(QPoint(20, 5), Qt::MoveAction, &image, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(header, &imageEnter);
    EXPECT_FALSE(imageEnter.isAccepted());
}

TEST_F(DeviceTableTest, SwitchesKnowWhetherTheirRowIsSelected)
{
    build(devicesNamed({"A", "B", "C"}));
    selectRows({1});
    // The switch's selected state follows the selection model, both when a row is selected and
    // when the selection is cleared.
    EXPECT_FALSE(switchAt(0)->isOnSelectedRow());
    EXPECT_TRUE(switchAt(1)->isOnSelectedRow());
    table->clearSelection();
    EXPECT_FALSE(switchAt(1)->isOnSelectedRow());
}

// The contrast ratio of two colours as accessibility guidelines define it.
double contrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(DeviceTableTest, SwitchStandsOutOnOrOffSelectedOrNotInLightAndDark)
{
    // Fusion's standard palette serves as the light theme, and darkPalette as the dark one.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette light = fusion->standardPalette();
    for (const auto& [name, palette] : {std::pair{"light", light}, std::pair{"dark", darkPalette()}}) {
        for (const bool selected : {false, true}) {
            for (const bool on : {false, true}) {
                SCOPED_TRACE(std::string(name) + (selected ? ", selected row" : ", plain row") + (on ? ", on" : ", off"));
                ToggleSwitch toggle;
                toggle.setPalette(palette);
                toggle.setBackgroundRole(QPalette::Base);
                toggle.setChecked(on);
                toggle.setOnSelectedRow(selected);
                toggle.resize(toggle.sizeHint());
                const ToggleSwitch::Colors colors = toggle.colors();
                const QColor row = palette.color(selected ? QPalette::Highlight : QPalette::Base);
                // The switch paints its background in the row's colour: Highlight on a selected
                // row, Base otherwise.
                EXPECT_EQ(colors.background, row);

                // Drawn on its row, the switch shows a clear shape, and its knob shows on the track.
                QImage image(toggle.size(), QImage::Format_RGB32);
                // Pixels with a contrast of 3 or more against the row count as the switch's shape;
                // more than an eighth of the image must be such, for example over 100 pixels of a
                // 40 by 20 image.
                image.fill(row);
                toggle.render(&image, {}, {}, QWidget::DrawChildren);
                int standingOut = 0;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        if (contrastRatio(image.pixelColor(x, y), row) >= 3.0) ++standingOut;
                EXPECT_GT(standingOut, image.width() * image.height() / 8);
                // The knob against the track needs a ratio of at least 2, so its position can be
                // read.
                EXPECT_GE(contrastRatio(colors.knob, colors.track), 2.0);
                // Off and on differ in more than the knob's place.
                ToggleSwitch other;
                other.setPalette(palette);
                other.setBackgroundRole(QPalette::Base);
                other.setChecked(!on);
                other.setOnSelectedRow(selected);
                // The opposite state's track must differ by a ratio of at least 1.5, so on and off
                // also differ in colour.
                EXPECT_GE(contrastRatio(other.colors().track, colors.track), 1.5);
            }
        }
    }
}

TEST_F(DeviceTableTest, DropPositionIsTheGapNearestThePointer)
{
    build(devicesNamed({"A", "B", "C"}));
    // rowViewportPosition gives a row's top in viewport coordinates.
    const int row1 = table->rowViewportPosition(1);
    // 4 pixels into B is nearest the gap above it, 1; 28 pixels into a 32-pixel row is nearest the
    // gap below, 2.
    EXPECT_EQ(table->dropRowAt(QPoint(10, row1 + 4)), 1);
    EXPECT_EQ(table->dropRowAt(QPoint(10, row1 + 28)), 2);
    // 40 pixels below C's top is past its 32-pixel height, beyond the rows, so gap 3.
    EXPECT_EQ(table->dropRowAt(QPoint(10, table->rowViewportPosition(2) + 40)), 3); // below the rows
}

TEST_F(DeviceTableTest, DropOnTheTableLandsInTheGapUnderThePointer)
{
    build(devicesNamed({"A", "B", "C"}));
    QMimeData data;
    data.setText(QStringLiteral("C"));
    // Six pixels into B falls in its upper half, so gap 1: C moves between A and B.
    const QPoint upperHalfOfB(20, table->rowViewportPosition(1) + 6);
    QDragEnterEvent enter(upperHalfOfB, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(upperHalfOfB, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(upperHalfOfB, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(moves, (QList<QStringList>{{"A", "C", "B"}}));

    QMimeData stranger;
    stranger.setText(QStringLiteral("not a device"));
    // Text that names no device is refused on drop, and no move is reported.
    QDropEvent refused(upperHalfOfB, Qt::CopyAction, &stranger, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(moves.size(), 1);
}

TEST_F(DeviceTableTest, HeightIsRowsPlusHeaderUpTo400)
{
    build({});
    const int header = table->horizontalHeader()->sizeHint().height();
    ASSERT_GT(header, 0);
    // With no rows, the height is the header alone.
    EXPECT_EQ(coordinator->tableHeight(), header);
    EXPECT_EQ(table->height(), header);
    for (int rows : {1, 3, 11, 12, 30}) {
        SCOPED_TRACE(rows);
        update(manyDevices(rows));
        // Rows are 32 high; with a header of, say, 25, eleven rows give 377, and twelve give 409,
        // which is capped to 400.
        const int expected = std::min(32 * rows + header, 400);
        EXPECT_EQ(coordinator->tableHeight(), expected);
        EXPECT_EQ(table->height(), expected);
    }
    EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), 32);
}

TEST_F(DeviceTableTest, WithoutItsTableTheCoordinatorDoesNothing)
{
    build(devicesNamed({"A", "B"}));
    selectRows({0});
    // The coordinator outlives its table; after the delete its calls must show nothing: no alert
    // and a height of 0, while update still replaces its device list.
    delete table;
    AlertRecorder alerts;
    EXPECT_EQ(coordinator->tableHeight(), 0);
    coordinator->forgetSelectedDevices();
    update(devicesNamed({"B", "A"}), 1);
    coordinator->scrollToTop();
    // Runs the event loop, so anything deferred by those calls also gets its chance.
    testsupport::spinEventLoop(20);
    EXPECT_TRUE(alerts.alerts().isEmpty());
    EXPECT_EQ(coordinator->devices().front().uid, QStringLiteral("B"));
}

TEST_F(DeviceTableTest, ReloadsOnlyWhenTheUidOrderChanges)
{
    build(devicesNamed({"A", "B", "C"}));
    ToggleSwitch* first = switchAt(0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isChecked());

    // Same order, other visibility and label: the cells stay and show the change.
    std::vector<AudioDevice> changed = devicesNamed({"A", "B", "C"});
    changed[0].isOutputVisible = false;
    changed[0].label = QStringLiteral("Renamed");
    update(changed);
    EXPECT_EQ(switchAt(0), first);
    EXPECT_FALSE(first->isChecked());
    // The display text is the label wrapped in the isolating marks.
    EXPECT_EQ(coordinator->index(0, 0).data().toString(), isolated("Renamed"));

    // A new order rebuilds the rows from the new list.
    update(devicesNamed({"B", "A", "C"}));
    testsupport::spinEventLoop(10);
    ASSERT_TRUE(switchAt(0));
    // Each switch's identifier property holds its row's uid.
    EXPECT_EQ(switchAt(0)->property("identifier").toString(), QStringLiteral("B"));
    EXPECT_EQ(coordinator->rowCount(), 3);
}

TEST_F(DeviceTableTest, ChangingDirectionRebuildsTheSwitchesAndScrollsToTheTop)
{
    std::vector<AudioDevice> devices = manyDevices(20);
    // Input visibility is off for all and output visibility is on as built, so the switches show
    // which direction they read.
    for (AudioDevice& d : devices) d.isInputVisible = false;
    build(devices, 0);
    testsupport::spinEventLoop(10);
    EXPECT_TRUE(switchAt(0)->isChecked());

    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    ASSERT_GT(table->verticalScrollBar()->value(), 0);
    update(devices, 0); // same direction and order: stays where it is
    testsupport::spinEventLoop(10);
    EXPECT_GT(table->verticalScrollBar()->value(), 0);

    update(devices, 1); // the Input list, same uids: the switches show input visibility
    EXPECT_FALSE(switchAt(0)->isChecked());
    // Scrolling to the top is awaited rather than checked at once.
    EXPECT_TRUE(testsupport::waitUntil([&] { return table->verticalScrollBar()->value() == 0; }));
}

TEST_F(DeviceTableTest, SwitchReportsItsUidAndNewState)
{
    build(devicesNamed({"A", "B"}), 1);
    ToggleSwitch* second = switchAt(1);
    ASSERT_TRUE(second);
    // Tab 1 is the Input list; clicking B's switch, which is on as built, reports B and false.
    second->click();
    EXPECT_EQ(toggles, (QList<QPair<QString, bool>>{{"B", false}}));
    update(devicesNamed({"A", "B"}), 1);
    // An update with the same order keeps the switch that was clicked.
    EXPECT_EQ(switchAt(1), second);

    // A switch without an identifier property reports nothing when passed to toggleChanged;
    // parenting it to the table frees it with the table.
    auto* anonymous = new ToggleSwitch(table);
    coordinator->toggleChanged(anonymous);
    EXPECT_EQ(toggles.size(), 1);
}

TEST_F(DeviceTableTest, EscapeClearsTheSelection)
{
    build(devicesNamed({"A", "B", "C"}));
    selectRows({0, 2});
    // Escape clears a multi-row selection; a second Escape on an empty selection leaves it empty.
    QTest::keyClick(table, Qt::Key_Escape);
    EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());
    QTest::keyClick(table, Qt::Key_Escape);
    EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());
}

// rows are the rows selected, message and information are the confirmation's texts, and uids are
// the devices forgotten.
struct ForgetCase {
    std::initializer_list<int> rows;
    QString message;
    QString information;
    QStringList uids;
};

TEST_F(DeviceTableTest, DeleteConfirmsAndForgetsTheSelectedDevices)
{
    // One device is named inside isolated quotes, and several are counted instead; rows 3, 0, 2
    // are forgotten as A, C, D, in row order.
    const ForgetCase cases[] = {
        {{1},
         QStringLiteral("Are you sure you want to forget \"") + isolated("Device B") + QStringLiteral("\"?"),
         QStringLiteral("This device will be forgotten. If you reconnect it, it will show up as a new device."),
         {"B"}},
        {{3, 0, 2},
         QStringLiteral("Are you sure you want to forget 3 devices?"),
         QStringLiteral("This action will forget all selected devices. If you reconnect them, they will show up in "
                        "the list as new devices."),
         {"A", "C", "D"}},
    };
    build(devicesNamed({"A", "B", "C", "D"}));
    for (const ForgetCase& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        forgotten.clear();
        testsupport::LogCapture log;
        // Answers the confirmation with Forget.
        AlertRecorder alerts(0);
        selectRows(c.rows);
        QTest::keyClick(table, Qt::Key_Delete);
        ASSERT_EQ(alerts.alerts().size(), 1);
        const AlertRequest& confirmation = alerts.alerts().first();
        EXPECT_EQ(confirmation.style, AlertStyle::warning);
        EXPECT_EQ(confirmation.messageText, c.message);
        EXPECT_EQ(confirmation.informativeText, c.information);
        EXPECT_EQ(confirmation.buttons, (QStringList{"Forget", "Cancel"}));
        EXPECT_EQ(forgotten, QList<QStringList>{c.uids});
        QStringList quoted;
        for (const QString& uid : c.uids) quoted << QLatin1Char('"') + uid + QLatin1Char('"');
        // The log line lists each forgotten uid in quotes, separated by a comma and a space.
        EXPECT_TRUE(log.contains(QStringLiteral("[Forget] Deleted devices: [") + quoted.join(QStringLiteral(", ")) +
                                 QLatin1Char(']')))
            << log.text().toStdString();
    }
}

TEST_F(DeviceTableTest, EscapeOrClosingTheConfirmationCancels)
{
    build(devicesNamed({"A", "B"}));
    for (const bool byEscape : {true, false}) {
        SCOPED_TRACE(byEscape ? "Escape" : "close button");
        testsupport::LogCapture log;
        // The alert as the desktop shows it, answered from the keyboard or the title bar.
        setAlertPresenter([byEscape](const AlertRequest& request) {
            const std::unique_ptr<QMessageBox> box = dismissAlert(request, byEscape);
            EXPECT_FALSE(box->isVisible());
            return chosenAlertButton(*box);
        });
        selectRows({0});
        QTest::keyClick(table, Qt::Key_Delete);
        // Puts back the default presenter, so later cases and tests are not answered by this one.
        setAlertPresenter({});
        EXPECT_TRUE(forgotten.isEmpty());
        EXPECT_TRUE(log.messages().isEmpty());
    }
}

TEST_F(DeviceTableTest, ConfirmationShowsTheDeviceNameAsPlainText)
{
    std::vector<AudioDevice> devices = devicesNamed({"A"});
    // Markup in the label must reach the alert unrendered.
    devices[0].label = QStringLiteral("<font color=red size=6>JBL</font> Flip");
    build(devices);
    AlertRecorder alerts(1);
    selectRows({0});
    QTest::keyClick(table, Qt::Key_Delete);
    ASSERT_EQ(alerts.alerts().size(), 1);
    // Builds the box the desktop would show for the recorded request, then checks that every label
    // is plain text and that one of them carries the raw label.
    const std::unique_ptr<QMessageBox> box = makeAlertBox(alerts.alerts().first());
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    bool nameShown = false;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        nameShown = nameShown || label->text().contains(devices[0].label);
    }
    EXPECT_TRUE(nameShown);
}

TEST_F(DeviceTableTest, ANameKeepsToOneLineAndCannotTurnTheTextAroundIt)
{
    std::vector<AudioDevice> devices = devicesNamed({"A"});
    const QString rlo(QChar(0x202E));
    // U+202E, the right-to-left override, opens the label, which also holds a newline and U+2028,
    // the line separator.
    devices[0].label = rlo + QStringLiteral("Desk\nSpeakers\u2028Left");
    build(devices);
    for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)})
        EXPECT_EQ(coordinator->data(coordinator->index(0, 0), role).toString(), isolated("\u202EDesk Speakers Left"));

    AlertRecorder alerts(1);
    selectRows({0});
    QTest::keyClick(table, Qt::Key_Delete);
    ASSERT_EQ(alerts.alerts().size(), 1);
    const QString message = alerts.alerts().first().messageText;
    const qsizetype closingQuote = message.lastIndexOf(QLatin1Char('"'));
    // The override stays inside the name: the closing quote and question mark read as written.
    EXPECT_TRUE(laidOutLeftToRightFrom(message, closingQuote)) << message.toStdString();
    // The text before the name, up to and including the opening quote, must likewise read left to
    // right.
    EXPECT_TRUE(laidOutLeftToRightFrom(message.left(message.indexOf(QLatin1Char('"')) + 1), 0));
}

TEST_F(DeviceTableTest, CancelForgetsNothingAndLogsNothing)
{
    build(devicesNamed({"A", "B"}));
    testsupport::LogCapture log;
    AlertRecorder alerts(1); // "Cancel"
    selectRows({0});
    // Backspace asks for the same confirmation as Delete.
    QTest::keyClick(table, Qt::Key_Backspace);
    EXPECT_EQ(alerts.alerts().size(), 1);
    EXPECT_TRUE(forgotten.isEmpty());
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(DeviceTableTest, DeleteWithNothingSelectedAsksNothing)
{
    build(devicesNamed({"A", "B"}));
    AlertRecorder alerts;
    QTest::keyClick(table, Qt::Key_Delete);
    // The menu path, like the key, asks nothing when no row is selected.
    coordinator->forgetFromMenu();
    EXPECT_TRUE(alerts.alerts().isEmpty());
    EXPECT_TRUE(forgotten.isEmpty());
}

TEST_F(DeviceTableTest, FailedForgettingIsLoggedAndShown)
{
    build(devicesNamed({"A", "B"}));
    failForget = true;
    testsupport::LogCapture log;
    // The confirmation is answered with Forget, so the forget runs and fails.
    AlertRecorder alerts(0);
    selectRows({1});
    QTest::keyClick(table, Qt::Key_Delete);
    // Two alerts: the confirmation, then the critical error carrying the exception's message.
    ASSERT_EQ(alerts.alerts().size(), 2);
    const AlertRequest& error = alerts.alerts().last();
    EXPECT_EQ(error.style, AlertStyle::critical);
    EXPECT_EQ(error.messageText, QStringLiteral("Error"));
    EXPECT_EQ(error.informativeText, QStringLiteral("Failed to forget device(s): disk I/O error"));
    EXPECT_EQ(error.buttons, QStringList{"OK"});
    const QStringList messages = log.messages();
    // One log line, with the same message.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("[Forget] Error deleting devices: ")));
    EXPECT_TRUE(messages.first().contains(QStringLiteral("disk I/O error")));
}

TEST_F(DeviceTableTest, ContextMenuForgetsTheSelectionNotTheClickedRow)
{
    build(devicesNamed({"A", "B", "C"}));
    selectRows({0});
    const QRect thirdRow = table->visualRect(coordinator->index(2, 0));
    // A right-click on row 2 leaves the selection at row 0.
    QTest::mousePress(table->viewport(), Qt::RightButton, {}, thirdRow.center());
    QTest::mouseRelease(table->viewport(), Qt::RightButton, {}, thirdRow.center());
    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table->selectionModel()->selectedRows().first().row(), 0);

    ASSERT_TRUE(table->forgetMenu());
    const QList<QAction*> items = table->forgetMenu()->actions();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first()->text(), QStringLiteral("Forget..."));
    EXPECT_TRUE(items.first()->isEnabled());
    AlertRecorder alerts(0);
    // The menu's action forgets A, the selected row, not C, the clicked one.
    items.first()->trigger();
    EXPECT_EQ(forgotten, QList<QStringList>{{"A"}});
}

TEST_F(DeviceTableTest, ColumnsAndHeader)
{
    build(devicesNamed({"A"}));
    EXPECT_EQ(coordinator->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Name"));
    EXPECT_EQ(coordinator->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Visible"));
    EXPECT_EQ(table->horizontalHeader()->sectionSize(1), 60); // at the default font
    EXPECT_EQ(coordinator->data(coordinator->index(0, 0), Qt::DisplayRole).toString(), isolated("Device A"));
    // Several rows can be selected at once, and the columns cannot be reordered.
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_FALSE(table->horizontalHeader()->sectionsMovable());
}

} // namespace
