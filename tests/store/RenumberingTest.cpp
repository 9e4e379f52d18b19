/*
 * Tests RealmUtils::renumberPrioritiesAfterForgetting on a fresh store from StoreTest. Each test
 * stores devices, runs the renumbering inside a write, and checks both the log it leaves and the
 * priorities read back. renumber() captures the log only for its own write and returns the
 * messages. priorities() reads one device back as an (input, output) pair. The expected logs hold
 * two messages, input first: a header, then one line per device in its new order with its previous
 * value.
 */
#include "store/RealmUtils.h"

#include "StoreFixture.h"

#include <stdexcept>

namespace {

using Priorities = std::pair<std::int64_t, std::int64_t>; // input, output

const QString kInputHeader = QStringLiteral("Updating input device priorities after forgetting devices:\n");
const QString kOutputHeader = QStringLiteral("Updating output device priorities after forgetting devices:\n");

class Renumbering : public StoreTest {
protected:
    QStringList renumber()
    {
        testsupport::LogCapture capture;
        // Running inside realm->write makes the renumbering part of that transaction; the last
        // test depends on this, since a throwing caller undoes it.
        realm->write([&] { RealmUtils::renumberPrioritiesAfterForgetting(*realm); });
        return capture.messages();
    }
    Priorities priorities(const QString& uid) const
    {
        // Dereferences the lookup, so the uid must have been stored.
        const AudioDevice d = *realm->object<AudioDevice>(uid);
        return {d.inputPriority, d.outputPriority};
    }
};

TEST_F(Renumbering, ClosesGapsAndLogsPreviousValues)
{
    store(makeDevice(QStringLiteral("a"), QStringLiteral("A"), true, false, 0),
          makeDevice(QStringLiteral("b"), QStringLiteral("B"), true, false, 5),
          makeDevice(QStringLiteral("c"), QStringLiteral("C"), true, false, 2));

    // Stored input priorities 0, 5, 2 for a, b, c sort to A(0), C(2), B(5) and become 0, 1, 2, so
    // b ends at 2 and c at 1.
    const QStringList messages = renumber();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], kInputHeader + QStringLiteral("  0. 'A [uid: a]' (prev 0)\n"
                                                         "  1. 'C [uid: c]' (prev 2)\n"
                                                         "  2. 'B [uid: b]' (prev 5)"));
    EXPECT_EQ(messages[1], kOutputHeader); // no device has output: the header alone
    EXPECT_EQ(priorities(QStringLiteral("a")).first, 0);
    EXPECT_EQ(priorities(QStringLiteral("b")).first, 2);
    EXPECT_EQ(priorities(QStringLiteral("c")).first, 1);
}

TEST_F(Renumbering, KeepsStoredOrderForTiesAndNumbersTheUnrankedLast)
{
    // A device hidden for input still takes part in the numbering: it ends with input 1 and output
    // 0.
    AudioDevice hidden = makeDevice(QStringLiteral("hidden"), QStringLiteral("Hidden"), true, true, 3, 0);
    hidden.isInputVisible = false;
    // The three ties at input 3 keep their stored order, tie-1, hidden, tie-2. The device given no
    // priority is numbered after them as 3, and its stored value is logged as its previous one.
    store(makeDevice(QStringLiteral("unranked"), QStringLiteral("New"), true, false),
          makeDevice(QStringLiteral("tie-1"), QStringLiteral("T1"), true, true, 3, 4), hidden,
          makeDevice(QStringLiteral("tie-2"), QStringLiteral("T2"), true, false, 3),
          makeDevice(QStringLiteral("speaker"), QStringLiteral("Speaker"), false, true, kNoPriority, 9));

    const QStringList messages = renumber();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], kInputHeader + QStringLiteral("  0. 'T1 [uid: tie-1]' (prev 3)\n"
                                                         "  1. 'Hidden [uid: hidden]' (prev 3)\n"
                                                         "  2. 'T2 [uid: tie-2]' (prev 3)\n"
                                                         "  3. 'New [uid: unranked]' (prev 9223372036854775807)"));
    EXPECT_EQ(messages[1], kOutputHeader + QStringLiteral("  0. 'Hidden [uid: hidden]' (prev 0)\n"
                                                          "  1. 'T1 [uid: tie-1]' (prev 4)\n"
                                                          "  2. 'Speaker [uid: speaker]' (prev 9)"));
    // The unranked device has no output, so its output priority stays unset; the speaker has no
    // input, so only its output is renumbered (9 becomes 2).
    EXPECT_EQ(priorities(QStringLiteral("unranked")), Priorities(3, kNoPriority));
    EXPECT_EQ(priorities(QStringLiteral("speaker")), Priorities(kNoPriority, 2));
    EXPECT_EQ(priorities(QStringLiteral("hidden")), Priorities(1, 0));
}

TEST_F(Renumbering, IsUndoneWithTheCallersTransactionButItsLogStays)
{
    store(makeDevice(QStringLiteral("a"), QStringLiteral("A"), true, false, 4));
    // The capture wraps the whole failing write, so it also holds messages logged before the
    // rollback.
    testsupport::LogCapture capture;
    EXPECT_THROW(realm->write([&] {
        RealmUtils::renumberPrioritiesAfterForgetting(*realm);
        throw std::runtime_error("caller failed");
    }),
                 RealmError);

    // The caller's exception rolls the renumbering back and reaches the test as RealmError, yet
    // both log messages were already written.
    EXPECT_EQ(priorities(QStringLiteral("a")).first, 4);
    EXPECT_EQ(capture.messages().size(), 2);
}

} // namespace
