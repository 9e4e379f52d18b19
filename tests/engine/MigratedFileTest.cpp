// A database an older release left behind, migrated at the start and then in use: a card that
// was known only for its output gains a microphone.
#include "store/RealmService.h"
#include "tests/engine/EngineFixture.h"
#include "tests/store/TestFiles.h"

#include <map>

namespace enginetest {
namespace {

struct OldDevice {
    const char* uid;
    const char* label;
    bool hasInput;
    bool hasOutput;
    bool visible = true;
};

struct GainedInputCase {
    const char* name;
    std::vector<OldDevice> devices; // the card "usb-card" (output only) among them
    std::map<QString, std::int64_t> inputPriorities; // after the card gained its input
};

class MigratedFileTest : public EngineTest, public ::testing::WithParamInterface<GainedInputCase> {
protected:
    // Replaces the fixture's database by a version-2 file holding the devices, opened as the
    // application opens it.
    void openVersionTwoFile(const std::vector<OldDevice>& devices)
    {
        const QString path = testsupport::makeTempDir() + QStringLiteral("/default.realm");
        {
            SQLite::Database db = test_files::createFile(path, 2);
            for (const OldDevice& d : devices)
                test_files::insert(db, "AudioDevice",
                                   {"uid", "label", "hasInput", "hasOutput", "isConnected", "icon", "isInputVisible",
                                    "isOutputVisible", "id"},
                                   {QString::fromUtf8(d.uid), QString::fromUtf8(d.label), d.hasInput, d.hasOutput, false,
                                    QString(), d.visible, d.visible, 0});
        }
        RealmConfiguration configuration = defaultRealmConfiguration();
        configuration.fileURL = path;
        realm_ = Realm::open(configuration);
    }
};

TEST_P(MigratedFileTest, ADirectionGainedAfterTheMigrationRanksAsANewDevicesWould)
{
    const GainedInputCase& c = GetParam();
    openVersionTwoFile(c.devices);
    const AudioObjectID mic = addDevice("desk-mic", "Desk Mic", mono, none);
    const AudioObjectID card = addDevice("usb-card", "USB Card", none, stereo);
    startManager();
    runCycle();
    ASSERT_EQ(sim_->defaultDevice(true), mic);

    sim_->setStreams(card, mono, stereo);
    runCycle();

    for (const auto& [uid, priority] : c.inputPriorities) EXPECT_EQ(record(uid)->inputPriority, priority) << uid.toStdString();
    EXPECT_TRUE(record(QStringLiteral("usb-card"))->isInputVisible);
    EXPECT_EQ(sim_->defaultDevice(true), mic) << "the desk microphone stays the best-ranked input";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MigratedFileTest,
    ::testing::Values(
        GainedInputCase{"RanksLast",
                        {{"usb-card", "USB Card", false, true}, {"desk-mic", "Desk Mic", true, false}},
                        {{QStringLiteral("desk-mic"), 0}, {QStringLiteral("usb-card"), 1}}},
        // A stored microphone of the same name (hidden, so that the migration ranks it last):
        // the card takes its number and lands just ahead of it.
        GainedInputCase{"TakesTheRankOfADeviceOfTheSameName",
                        {{"usb-card", "USB Card", false, true},
                         {"desk-mic", "Desk Mic", true, false},
                         {"old-usb-card-mic", "USB Card", true, false, false}},
                        {{QStringLiteral("desk-mic"), 0}, {QStringLiteral("usb-card"), 1}, {QStringLiteral("old-usb-card-mic"), 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace enginetest
