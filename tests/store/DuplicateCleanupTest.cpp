/*
 * Tests RealmUtils::cleanupDuplicateDevices against a StoreTest database. Each case stores
 * devices, combos or mappings, runs the cleanup inside a log capture, and compares the exact log
 * lines with the records left behind. The fixture reads back the cleanup's messages, the
 * alias-to-original mapping pairs and the remaining combo uuids. The cases cover runs with nothing
 * to merge, group and priority messages, combos referencing aliases in two groups at once, and a
 * merge that fails and must leave the database as it was.
 */
#include "store/RealmUtils.h"

#include "StoreFixture.h"

#include <QSignalSpy>

namespace {

// The opening line of every run, logged even for an empty database.
const QString kStart = QStringLiteral("INFO: Cleaning up duplicate devices");

// The closing line of a successful run. The first number counts aliased devices removed and the
// second counts combos deleted. When the merge fails this line is not logged at all.
QString completion(int merged, int combos)
{
    return QStringLiteral("Duplicate device cleanup completed: merged %1 duplicate devices, deleted %2 combos")
        .arg(merged)
        .arg(combos);
}

// Builds a combo that prefers the given input and output uids. A nullopt leaves that side unset,
// as names-output-alias does for its input.
Combo combo(const QString& uuid, std::optional<QString> input, std::optional<QString> output)
{
    Combo c;
    c.uuid = uuid;
    c.preferredInputUid = std::move(input);
    c.preferredOutputUid = std::move(output);
    return c;
}

class DuplicateCleanup : public StoreTest {
protected:
    // The capture lives only for the call, so the list holds the cleanup's own lines and none of
    // the fixture's earlier writes.
    QStringList cleanup()
    {
        testsupport::LogCapture capture;
        RealmUtils::cleanupDuplicateDevices(*realm);
        return capture.messages();
    }
    // Each mapping is rendered as "alias->original", in the order the realm returns them, so tests
    // can compare whole lists.
    QStringList mappings() const
    {
        QStringList pairs;
        for (const MergedUidMapping& m : realm->objects<MergedUidMapping>()) pairs << m.aliasUid + "->" + m.originalUid;
        return pairs;
    }
    QStringList comboUuids() const
    {
        QStringList uuids;
        for (const Combo& c : realm->objects<Combo>()) uuids << c.uuid;
        return uuids;
    }
};

// didChange is counted to prove that a run with nothing to merge commits no write.
TEST_F(DuplicateCleanup, WithoutDuplicatesOnlyReportsAndWritesNothing)
{
    QSignalSpy commits(realm.get(), &Realm::didChange);
    EXPECT_EQ(cleanup(), (QStringList{kStart, completion(0, 0)})); // empty database

    // These four share the name Mic only across different input/output roles or a different case
    // ("mic"), so the expected messages show that none of them forms a group.
    store(makeDevice(QStringLiteral("in"), QStringLiteral("Mic"), true, false),
          makeDevice(QStringLiteral("both"), QStringLiteral("Mic"), true, true),
          makeDevice(QStringLiteral("out"), QStringLiteral("Mic"), false, true),
          makeDevice(QStringLiteral("other"), QStringLiteral("mic"), true, false));
    // Drops the commits made by store so that only the cleanup's commits are counted.
    commits.clear();
    EXPECT_EQ(cleanup(), (QStringList{kStart, completion(0, 0)}));
    EXPECT_EQ(commits.count(), 0);
    EXPECT_EQ(realm->objects<AudioDevice>().size(), 4u);
}

TEST_F(DuplicateCleanup, GroupEntryHasItsExactLines)
{
    store(makeDevice(QStringLiteral("usb-A"), QStringLiteral("Mic"), true, false, 0),
          makeDevice(QStringLiteral("usb-B"), QStringLiteral("Mic"), true, false, 1));
    const QStringList messages = cleanup();

    ASSERT_GE(messages.size(), 2);
    // Trailing spaces follow each uid. There is no Combos section, because no combo references the
    // alias.
    EXPECT_EQ(messages[1], QStringLiteral("Found 2 duplicate devices for 'Mic': \n"
                                          "\t- Original: usb-A \n"
                                          "\t- Aliases: \n"
                                          "\t\t- usb-B "));
}

// usb-12345678 and usb-ABCDEFGH both have 12 characters and the long uid has 20. The expected
// lines make usb-12345678 the original and list usb-ABCDEFGH before the long uid among the
// aliases.
TEST_F(DuplicateCleanup, MergesIntoTheShortestUidAndRenumbers)
{
    const QString longUid = QStringLiteral("usb-0123456789abcdef"); // 20 characters
    AudioDevice original = makeDevice(QStringLiteral("usb-12345678"), QStringLiteral("Mic"), true, false, 2);
    // The connected flag and id 57 are set so the final equality check can show that the original
    // keeps its own fields through the merge.
    original.isConnected = true;
    original.id = 57;
    store(makeDevice(longUid, QStringLiteral("Mic"), true, false, 0), original,
          makeDevice(QStringLiteral("usb-ABCDEFGH"), QStringLiteral("Mic"), true, false, 1),
          makeDevice(QStringLiteral("speaker"), QStringLiteral("Speaker"), false, true, kNoPriority, 3));
    QSignalSpy commits(realm.get(), &Realm::didChange);

    const QStringList messages = cleanup();
    // After the aliases are deleted, priorities in both directions are renumbered from 0. The Mic
    // goes from 2 to 0, and the Speaker goes from 3 to 0 even though it belongs to no group.
    const QStringList expected{
        kStart,
        QStringLiteral("Found 3 duplicate devices for 'Mic': \n\t- Original: usb-12345678 \n\t- Aliases: \n"
                       "\t\t- usb-ABCDEFGH\n\t\t- usb-0123456789abcdef "),
        QStringLiteral("Deleting aliased device: usb-ABCDEFGH"),
        QStringLiteral("Deleting aliased device: usb-0123456789abcdef"),
        QStringLiteral("Updating input device priorities after forgetting devices:\n"
                       "  0. 'Mic [uid: usb-12345678]' (prev 2)"),
        QStringLiteral("Updating output device priorities after forgetting devices:\n"
                       "  0. 'Speaker [uid: speaker]' (prev 3)"),
        completion(2, 0),
    };
    EXPECT_EQ(messages, expected);
    // Deleting the aliases, adding the mappings and renumbering all land in one commit.
    EXPECT_EQ(commits.count(), 1);
    EXPECT_EQ(mappings(), (QStringList{QStringLiteral("usb-ABCDEFGH->usb-12345678"),
                                       QStringLiteral("usb-0123456789abcdef->usb-12345678")}));
    // Only the input priority of the original changes (2 becomes 0). Every other field must
    // compare equal to what was stored.
    original.inputPriority = 0; // the original keeps everything else
    EXPECT_EQ(uidsInStoredOrder(), (QStringList{original.uid, QStringLiteral("speaker")}));
    EXPECT_EQ(*realm->object<AudioDevice>(original.uid), original);
}

TEST_F(DuplicateCleanup, HandlesEachClassAndEachComboOnce)
{
    MergedUidMapping older;
    older.aliasUid = QStringLiteral("old-alias");
    older.originalUid = QStringLiteral("hp-long");
    // This forms two groups: Headphones outputs (hp and hp-long) and Mic inputs (mic and
    // mic-long). Each combo naming a long uid on either side refers to an alias, while
    // names-original names only originals.
    store(makeDevice(QStringLiteral("hp-long"), QStringLiteral("Headphones"), false, true, kNoPriority, 0),
          makeDevice(QStringLiteral("mic-long"), QStringLiteral("Mic"), true, false, 0),
          makeDevice(QStringLiteral("hp"), QStringLiteral("Headphones"), false, true, kNoPriority, 1),
          makeDevice(QStringLiteral("mic"), QStringLiteral("Mic"), true, false, 1),
          combo(QStringLiteral("names-original"), QStringLiteral("mic"), QStringLiteral("hp")),
          combo(QStringLiteral("names-both-aliases"), QStringLiteral("mic-long"), QStringLiteral("hp-long")),
          combo(QStringLiteral("names-output-alias"), std::nullopt, QStringLiteral("hp-long")), older);
    QSignalSpy commits(realm.get(), &Realm::didChange);

    const QStringList messages = cleanup();

    // names-both-aliases is listed under both groups it touches, but it is deleted only once,
    // which is why the completion line counts 2 combos.
    EXPECT_EQ(messages.at(1), QStringLiteral("Found 2 duplicate devices for 'Headphones': \n\t- Original: hp \n"
                                             "\t- Aliases: \n\t\t- hp-long \n\t- Combos:\n\t\t- names-both-aliases"
                                             "\n\t\t- names-output-alias"));
    EXPECT_EQ(messages.at(2), QStringLiteral("Found 2 duplicate devices for 'Mic': \n\t- Original: mic \n"
                                             "\t- Aliases: \n\t\t- mic-long \n\t- Combos:\n\t\t- names-both-aliases"));
    // All combo deletions are logged before the alias deletions.
    EXPECT_EQ(messages.mid(3, 4), (QStringList{QStringLiteral("Deleting combo names-both-aliases that references aliased device"),
                                               QStringLiteral("Deleting combo names-output-alias that references aliased device"),
                                               QStringLiteral("Deleting aliased device: hp-long"),
                                               QStringLiteral("Deleting aliased device: mic-long")}));
    EXPECT_EQ(messages.last(), completion(2, 2));
    EXPECT_EQ(commits.count(), 1);
    EXPECT_EQ(comboUuids(), QStringList{QStringLiteral("names-original")});
    // An older mapping stays as it was, even though it names a removed record.
    EXPECT_EQ(mappings(), (QStringList{QStringLiteral("old-alias->hp-long"), QStringLiteral("hp-long->hp"),
                                       QStringLiteral("mic-long->mic")}));
}

TEST_F(DuplicateCleanup, FailedMergeKeepsTheDatabaseAndSkipsTheCompletionLine)
{
    // A mapping that already claims the alias UID makes the new one clash.
    MergedUidMapping clash;
    clash.aliasUid = QStringLiteral("usb-long");
    clash.originalUid = QStringLiteral("elsewhere");
    store(makeDevice(QStringLiteral("usb"), QStringLiteral("Mic"), true, false, 0),
          makeDevice(QStringLiteral("usb-long"), QStringLiteral("Mic"), true, false, 1), clash);

    const QStringList messages = cleanup();

    // Exactly three lines are logged: the opening line, the group description and the failure. The
    // completion line is missing.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("Found 2 duplicate devices for 'Mic':")));
    EXPECT_TRUE(messages[2].startsWith(QStringLiteral("Failed to cleanup duplicate devices: "))) << messages[2].toStdString();
    // Both devices and the single old mapping remain, so nothing the cleanup started was kept.
    EXPECT_EQ(uidsInStoredOrder(), (QStringList{QStringLiteral("usb"), QStringLiteral("usb-long")}));
    EXPECT_EQ(mappings(), QStringList{QStringLiteral("usb-long->elsewhere")});
}

} // namespace
