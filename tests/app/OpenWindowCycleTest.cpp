// What the open menu-bar window adds to an update cycle. A cycle that finds every record out
// of date commits once per listed device, and publishes the defaults; the window reads the stored records at each redraw. It
// redraws once, after the cycle, not once per commit and publication: the reads it adds to a
// cycle are one redraw's, however many devices there are.

#include "app/DeviceList.h"
#include "app/MenuClickableRow.h"
#include "tests/app/MenuFixture.h"

#include <sqlite3.h>

#include <QEvent>

#include <functional>

namespace {

using enginetest::mono;
using enginetest::stereo;

class OpenWindowCycle : public apptest::MenuTest {
protected:
    void addDevices(int from, int to)
    {
        for (int n = from; n < to; ++n)
            addDevice("device-" + std::to_string(n), "Device " + std::to_string(n), mono, stereo);
    }

    // The statements run on the database while work runs.
    int statementsDuring(const std::function<void()>& work)
    {
        int statements = 0;
        const auto counter = [](unsigned, void* context, void*, void*) {
            ++*static_cast<int*>(context);
            return 0;
        };
        sqlite3_trace_v2(realm_->connection(), SQLITE_TRACE_STMT, counter, &statements);
        work();
        sqlite3_trace_v2(realm_->connection(), 0, nullptr, nullptr);
        return statements;
    }

    // One cycle as the armed cycle runs it, until its publications have landed and the window
    // has caught up with them.
    int statementsInCycle()
    {
        // The cycle finds every record's ID out of date, so it commits once per device.
        realm_->write([this] {
            for (AudioDevice device : realm_->objects<AudioDevice>()) {
                device.id = 0;
                realm_->update(device);
            }
        });
        settle();
        int commits = 0;
        const QMetaObject::Connection commitCounter =
            QObject::connect(realm_.get(), &Realm::didChange, [&commits] { ++commits; });
        const int statements = statementsDuring([this] {
            runCycle();
            settle();
        });
        QObject::disconnect(commitCounter);
        // The cost in question comes from a cycle that commits per device.
        EXPECT_GE(commits, int(rows(DeviceType::output).size()));
        return statements;
    }

    // The reads the open window adds to one cycle.
    int windowReadsInCycle()
    {
        view_->hide();
        const int closed = statementsInCycle();
        view_->show();
        testsupport::spinEventLoop(5);
        const int open = statementsInCycle();
        return open - closed;
    }
};

TEST_F(OpenWindowCycle, AddsOneRedrawToACycleWhateverTheDeviceCount)
{
    start();
    int stored = 0;
    for (const int devices : {4, 40}) {
        SCOPED_TRACE(devices);
        addDevices(stored, devices);
        stored = devices;
        refreshDevices();
        ASSERT_EQ(rows(DeviceType::output).size(), std::size_t(devices));
        ASSERT_EQ(rows(DeviceType::input).size(), std::size_t(devices));

        const int redrawReads = statementsDuring([this] { view_->refresh(); });
        ASSERT_GT(redrawReads, 0);
        EXPECT_EQ(windowReadsInCycle(), redrawReads);
    }
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST_F(OpenWindowCycle, ACycleThatChangesNothingRepaintsNoRow)
{
    addDevices(0, 4);
    start();
    // The window's first paint.
    settle();
    PaintCounter counter;
    for (DeviceType type : {DeviceType::output, DeviceType::input})
        for (DeviceRow* row : rows(type)) row->clickableRow()->installEventFilter(&counter);

    runCycle();
    settle();
    EXPECT_EQ(counter.paints, 0);

    // The counter sees the rows' repaints: numbering the list shows on them.
    controller_->setKeyboardSelectionType(DeviceType::output);
    EXPECT_TRUE(testsupport::waitUntil([&counter] { return counter.paints > 0; }, 5000));
}

} // namespace
