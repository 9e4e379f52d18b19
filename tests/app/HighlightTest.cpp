// The highlighted rows follow the server's defaults: after a reorder in the settings, a lock,
// an unlock, a change from outside, and an outside change that comes while the engine still
// takes the next notification for its own.

#include "app/DeviceList.h"
#include "app/LockControl.h"
#include "app/MenuClickableRow.h"
#include "tests/app/MenuFixture.h"

namespace {

using enginetest::mono;
using enginetest::none;
using enginetest::stereo;

class HighlightTest : public apptest::MenuTest {
protected:
    void SetUp() override
    {
        speakers_ = addDevice("speakers", "Speakers", none, stereo);
        headphones_ = addDevice("headphones", "Headphones", none, stereo);
        headset_ = addDevice("headset", "Headset", mono, stereo);
        start();
        watchHardware();
        settle();
    }

    // The labels of the highlighted rows of the Output list.
    QStringList highlighted() const
    {
        QStringList found;
        for (DeviceRow* deviceRow : rows(DeviceType::output))
            if (deviceRow->isSelected()) found << deviceRow->device().label;
        return found;
    }

    QString serverDefault() const
    {
        const AudioObjectID id = sim_->defaultDevice(false);
        for (const AudioDevice& device : records())
            if (device.isConnected && AudioObjectID(device.id) == id) return device.label;
        return QStringLiteral("none");
    }

    void expectHighlightIsTheServersDefault(const QString& expected)
    {
        settle();
        EXPECT_EQ(serverDefault(), expected);
        EXPECT_EQ(manager_->UiSelectedOutputId(), sim_->defaultDevice(false));
        EXPECT_EQ(highlighted(), QStringList{expected});
    }

    // What the device table does with a new order: store it, then reselect.
    void reorderOutputs(const QStringList& uids)
    {
        storeOutputOrder(uids);
        manager_->updateSelectedDevices();
    }

    AudioObjectID speakers_ = 0, headphones_ = 0, headset_ = 0;
};

TEST_F(HighlightTest, AReorderPublishesTheNewDefaultDespiteItsOwnNotificationBeingIgnored)
{
    expectHighlightIsTheServersDefault(QStringLiteral("Speakers"));
    reorderOutputs({QStringLiteral("headphones"), QStringLiteral("speakers"), QStringLiteral("headset")});
    expectHighlightIsTheServersDefault(QStringLiteral("Headphones"));
    EXPECT_EQ(count(QStringLiteral("info: ignoring output change - triggered by Tavimor")), 1);
    reorderOutputs({QStringLiteral("headset"), QStringLiteral("headphones"), QStringLiteral("speakers")});
    expectHighlightIsTheServersDefault(QStringLiteral("Headset"));
}

TEST_F(HighlightTest, LockUnlockAndOutsideChangesKeepTheHighlightOnTheServersDefault)
{
    click(row(DeviceType::output, "Headset")->clickableRow());
    expectHighlightIsTheServersDefault(QStringLiteral("Headset"));
    EXPECT_EQ(manager_->outputSelectionReason(), DeviceSelectionReason::locked);

    click(view_->lockControl(DeviceType::output));
    expectHighlightIsTheServersDefault(QStringLiteral("Speakers"));

    click(row(DeviceType::output, "Headphones")->clickableRow());
    expectHighlightIsTheServersDefault(QStringLiteral("Headphones"));
    click(row(DeviceType::output, "Headphones")->clickableRow()); // unlock by the row
    expectHighlightIsTheServersDefault(QStringLiteral("Speakers"));

    // Someone else picks the headset: it is put back, and the window shows each step's truth.
    sim_->setDefaultFromOutside(false, headset_);
    expectHighlightIsTheServersDefault(QStringLiteral("Speakers"));
}

TEST_F(HighlightTest, AnOutsideChangeAfterARefusedWriteIsPutBackAndShown)
{
    // A refused write leaves no mark of the engine's own change, so someone else picking the
    // headset before the retry is seen as theirs; the retry then wins, and shows.
    sim_->failNextDefaultWrite(-50);
    reorderOutputs({QStringLiteral("headphones"), QStringLiteral("speakers"), QStringLiteral("headset")});
    EXPECT_FALSE(manager_->isInternalOutputChange());
    sim_->setDefaultFromOutside(false, headset_);
    settle();
    expectHighlightIsTheServersDefault(QStringLiteral("Headphones"));
}

} // namespace
