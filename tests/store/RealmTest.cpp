/*
 * Tests how the store keeps records, through the StoreTest fixture whose helpers (store,
 * makeDevice, reopen, uidsInStoredOrder) act on its realm. The tests cover default values, the
 * order rows keep across changes, survival across reopening, refused changes that roll back fully,
 * how nested writes and reads combine, one didChange signal per commit, and text that round-trips
 * unchanged through every text property. Failures inside a write are expected to surface as
 * RealmError, while a failure inside a read reaches the caller unwrapped.
 */
#include "StoreFixture.h"

#include <QSignalSpy>

#include <stdexcept>

namespace {

using RealmStore = StoreTest;

TEST_F(RealmStore, NewRecordsHoldTheirDefaultsThroughTheStore)
{
    // Only uid is set, so every other field keeps the value a new AudioDevice starts with, and the
    // checks below show the store returns those same values.
    AudioDevice fresh;
    fresh.uid = QStringLiteral("usb-1");
    store(fresh);

    const std::optional<AudioDevice> stored = realm->object<AudioDevice>(QStringLiteral("usb-1"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, fresh);
    EXPECT_EQ(stored->label, QString());
    EXPECT_TRUE(stored->isInputVisible && stored->isOutputVisible);
    EXPECT_EQ(stored->id, 0);
    // An unset priority is the largest int64, so it sorts after any device that was given one.
    EXPECT_EQ(stored->inputPriority, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(stored->outputPriority, std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(stored->currentAliasUid.has_value());
    EXPECT_EQ(stored->effectiveUid(), QStringLiteral("usb-1"));
}

TEST_F(RealmStore, AnEmptyAliasIsStillAnAlias)
{
    AudioDevice merged = makeDevice(QStringLiteral("usb-1"), QStringLiteral("Mic"), true, false);
    // An alias set to an empty string stays distinct from no alias: it is stored as present, and
    // effectiveUid returns the empty string instead of the uid.
    merged.currentAliasUid = QString();
    store(merged);

    const AudioDevice stored = *realm->object<AudioDevice>(QStringLiteral("usb-1"));
    ASSERT_TRUE(stored.currentAliasUid.has_value());
    EXPECT_EQ(stored.effectiveUid(), QString());
}

TEST_F(RealmStore, UpdateAndRemoveKeepTheOrderOfTheOthers)
{
    // Stored as c, a, b; updating a, removing c and adding d must give a, b, d, so survivors keep
    // their relative order and the new record comes last.
    store(makeDevice(QStringLiteral("c"), QStringLiteral("C"), true, false), makeDevice(QStringLiteral("a"), QStringLiteral("A"), true, false),
          makeDevice(QStringLiteral("b"), QStringLiteral("B"), false, true));
    AudioDevice a = *realm->object<AudioDevice>(QStringLiteral("a"));
    a.isConnected = true;
    a.id = 73;
    a.currentAliasUid = QStringLiteral("a-2");
    realm->write([&] {
        realm->update(a);
        realm->remove(*realm->object<AudioDevice>(QStringLiteral("c")));
        realm->add(makeDevice(QStringLiteral("d"), QStringLiteral("D"), true, true));
    });

    EXPECT_EQ(uidsInStoredOrder(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d")}));
    EXPECT_EQ(*realm->object<AudioDevice>(QStringLiteral("a")), a);
    EXPECT_FALSE(realm->object<AudioDevice>(QStringLiteral("c")));
}

TEST_F(RealmStore, RecordsSurviveReopening)
{
    MergedUidMapping mapping;
    mapping.aliasUid = QStringLiteral("alias");
    mapping.originalUid = QStringLiteral("original");
    Combo combo;
    combo.uuid = QStringLiteral("combo-1");
    combo.preferredOutputUid = QStringLiteral("original");
    // The records are read back after reopen; the sixth makeDevice argument, 1, must come back as
    // outputPriority.
    store(makeDevice(QStringLiteral("original"), QStringLiteral("Headset"), true, true, 0, 1), mapping, combo);
    reopen();

    EXPECT_EQ(realm->objects<MergedUidMapping>(), std::vector<MergedUidMapping>{mapping});
    EXPECT_EQ(realm->objects<Combo>(), std::vector<Combo>{combo});
    EXPECT_EQ(realm->objects<AudioDevice>().at(0).outputPriority, 1);
}

// Each way a record change can be refused; the store throws and keeps what it had.
struct RefusedChange {
    const char* name;
    std::function<void(Realm&)> change;
    friend void PrintTo(const RefusedChange& c, std::ostream* os) { *os << c.name; }
};

class RefusedChanges : public StoreTest, public testing::WithParamInterface<RefusedChange> {};

TEST_P(RefusedChanges, ThrowAndLeaveTheStoreAsItWas)
{
    // Each case starts from one stored record and must throw RealmError, leave no write open and
    // keep that record exactly as made.
    store(makeDevice(QStringLiteral("kept"), QStringLiteral("Kept"), true, false, 0));
    EXPECT_THROW(GetParam().change(*realm), RealmError);
    EXPECT_FALSE(realm->isInWriteTransaction());
    const std::vector<AudioDevice> all = realm->objects<AudioDevice>();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], makeDevice(QStringLiteral("kept"), QStringLiteral("Kept"), true, false, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Realm, RefusedChanges,
    testing::Values(
        RefusedChange{"AddOutsideWrite",
                      [](Realm& r) { r.add(makeDevice(QStringLiteral("new"), QString(), true, false)); }},
        RefusedChange{"DuplicateKey",
                      [](Realm& r) {
                          // The first add succeeds inside the transaction; the second repeats the
                          // stored uid and fails, and the earlier add must be undone with it.
                          r.write([&] {
                              r.add(makeDevice(QStringLiteral("new"), QString(), true, false));
                              r.add(makeDevice(QStringLiteral("kept"), QStringLiteral("Other"), true, false));
                          });
                      }},
        RefusedChange{"UpdateOfMissingRecord",
                      [](Realm& r) { r.write([&] { r.update(makeDevice(QStringLiteral("gone"), QString(), true, false)); }); }},
        RefusedChange{"RemoveOfMissingRecord",
                      [](Realm& r) { r.write([&] { r.remove(makeDevice(QStringLiteral("gone"), QString(), true, false)); }); }},
        RefusedChange{"BlockThrowsAfterChanges",
                      [](Realm& r) {
                          // Changes an existing record and adds one, then throws a plain
                          // std::runtime_error; the suite expects it to reach the caller as
                          // RealmError with both changes undone.
                          r.write([&] {
                              AudioDevice kept = *r.object<AudioDevice>(QStringLiteral("kept"));
                              kept.inputPriority = 9;
                              r.update(kept);
                              r.add(makeDevice(QStringLiteral("new"), QString(), true, false));
                              throw std::runtime_error("stop");
                          });
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RealmStore, FailedTransactionSendsNoNotification)
{
    QSignalSpy changes(realm.get(), &Realm::didChange);
    // A std::runtime_error thrown in the block comes out of write as RealmError, and no didChange
    // is emitted for the undone transaction.
    EXPECT_THROW(realm->write([] { throw std::runtime_error("no"); }), RealmError);
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(RealmStore, FailedNestedWriteUndoesOnlyItsOwnChanges)
{
    QSignalSpy changes(realm.get(), &Realm::didChange);
    // The inner write fails and its RealmError is caught inside the outer block, which then
    // commits; only the outer record is kept and one didChange is sent for that commit.
    realm->write([&] {
        realm->add(makeDevice(QStringLiteral("outer"), QString(), true, false));
        EXPECT_THROW(realm->write([&] {
            realm->add(makeDevice(QStringLiteral("inner"), QString(), true, false));
            throw std::runtime_error("inner failed");
        }),
                     RealmError);
    });

    EXPECT_EQ(uidsInStoredOrder(), QStringList{QStringLiteral("outer")});
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(RealmStore, AReadJoinsAWriteButNoWriteJoinsARead)
{
    const AudioDevice mic = makeDevice(QStringLiteral("mic"), QString(), true, false);
    bool seenInsideTheWrite = false;
    realm->write([&] {
        realm->add(mic);
        realm->read([&] { seenInsideTheWrite = realm->object<AudioDevice>(mic.uid).has_value(); });
    });
    EXPECT_TRUE(seenInsideTheWrite); // the write's own change, before its commit

    QSignalSpy changes(realm.get(), &Realm::didChange);
    const AudioDevice speaker = makeDevice(QStringLiteral("speaker"), QString(), false, true);
    // A write started inside a read throws RealmError, adds nothing and sends no signal.
    realm->read([&] { EXPECT_THROW(realm->write([&] { realm->add(speaker); }), RealmError); });
    EXPECT_EQ(uidsInStoredOrder(), QStringList{mic.uid});
    EXPECT_EQ(changes.count(), 0);
    // A failure inside a read reaches the caller as it was, and ends the read.
    EXPECT_THROW(realm->read([] { throw std::runtime_error("no"); }), std::runtime_error);
    // store succeeding afterwards shows the failed read left nothing open that blocks a write.
    EXPECT_NO_THROW(store(speaker));
}

TEST_F(RealmStore, OneNotificationPerCommitAndQueriesSeeIt)
{
    // A filtered, sorted view built before any record exists; toVector in the handler evaluates it
    // afresh at each notification.
    const Results<AudioDevice> inputsByPriority = Results<AudioDevice>(*realm)
                                                      .filter([](const AudioDevice& d) { return d.hasInput; })
                                                      .sorted(&AudioDevice::inputPriority);
    QSignalSpy changes(realm.get(), &Realm::didChange);
    QStringList seenAtNotification;
    // The handler reruns the query each time didChange fires, so it records what a listener sees
    // at that moment.
    QObject::connect(realm.get(), &Realm::didChange, [&] {
        seenAtNotification.clear();
        for (const AudioDevice& d : inputsByPriority.toVector()) seenAtNotification << d.uid;
    });

    // Three records in one store call give one notification; out has no input and is filtered
    // away, and early (priority 1) sorts before late (priority 2).
    store(makeDevice(QStringLiteral("late"), QString(), true, false, 2), makeDevice(QStringLiteral("out"), QString(), false, true),
          makeDevice(QStringLiteral("early"), QString(), true, false, 1));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(seenAtNotification, (QStringList{QStringLiteral("early"), QStringLiteral("late")}));

    realm->write([&] { realm->remove(*realm->object<AudioDevice>(QStringLiteral("early"))); });
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(seenAtNotification, QStringList{QStringLiteral("late")});
}

// Each case supplies one text that the test writes into every text property.
struct UnusualTextCase {
    const char* name;
    QString text;
};

class UnusualText : public StoreTest, public testing::WithParamInterface<UnusualTextCase> {};

TEST_P(UnusualText, RoundTripsUnchangedInEveryTextProperty)
{
    const QString text = GetParam().text;
    // The same text fills every text field, keys included, since each record is looked up by this
    // text after reopening.
    AudioDevice d = makeDevice(text, text, true, true, 0, 0);
    d.icon = text;
    d.currentAliasUid = text;
    MergedUidMapping mapping;
    mapping.aliasUid = text;
    mapping.originalUid = text;
    Combo combo;
    combo.uuid = text;
    combo.label = text;
    combo.preferredInputUid = text;
    combo.preferredOutputUid = text;
    combo.debugString = text;
    store(d, mapping, combo);
    reopen();

    EXPECT_EQ(realm->object<AudioDevice>(text), d);
    EXPECT_EQ(realm->object<MergedUidMapping>(text), mapping);
    EXPECT_EQ(realm->object<Combo>(text), combo);
    // Exactly one device shows that no text, such as the SqlStatement case, added or removed rows.
    EXPECT_EQ(realm->objects<AudioDevice>().size(), 1u);
}

// SqlStatement and Placeholders carry SQL syntax, LIKE wildcards and parameter markers that must
// be stored as plain text; Empty uses a null QString.
INSTANTIATE_TEST_SUITE_P(
    Realm, UnusualText,
    testing::Values(UnusualTextCase{"Quotes", QStringLiteral("it's \"quoted\"")},
                    UnusualTextCase{"LineBreaksAndTab", QStringLiteral("two\nlines\r\n\ttabbed")},
                    UnusualTextCase{"EmojiAndNonLatin", QStringLiteral("🎧 Kopfhörer ✅ 耳机")},
                    UnusualTextCase{"SqlStatement", QStringLiteral("x'); DROP TABLE \"AudioDevice\"; --")},
                    UnusualTextCase{"Placeholders", QStringLiteral("% _ ? ?1 :name @p $v * ; \\ %1")},
                    UnusualTextCase{"NulInside", QString(QStringLiteral("nul\0inside"))},
                    UnusualTextCase{"Empty", QString()}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
