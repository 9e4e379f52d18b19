// The global-shortcut facility: the stored-default rule, changes, handlers, key mappings.

#include "platform/shortcut/GlobalShortcuts.h"
#include "platform/shortcut/ShortcutGrabbers.h"
#include "platform/shortcut/X11KeyMapping.h"
#include "tests/support/TestSupport.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <xcb/xproto.h>

namespace {

// Stands in for the platform grabber: each grab request is recorded as "name=sequence" in portable
// text, and every request gets the one result given at construction, so a test can check both what
// was asked for and how the facility reacts to that answer.
class FakeGrabber : public ShortcutGrabber {
public:
    explicit FakeGrabber(ShortcutGrabResult answer) : answer_(answer) {}
    ShortcutGrabResult grab(const QString& name, const QKeySequence& sequence) override
    {
        // An empty sequence records as "name=", which AnExistingEntryIsKeptWhateverItHolds relies
        // on.
        grabs.append(name + QLatin1Char('=') + sequence.toString(QKeySequence::PortableText));
        return answer_;
    }
    // Emits activated right away, as the platform would on a key-down for that name; any delay a
    // test sees comes from GlobalShortcuts, not from here.
    void press(const QString& name) { emit activated(name); }
    QStringList grabs;

private:
    ShortcutGrabResult answer_;
};

class GlobalShortcutsTest : public testing::Test {
protected:
    GlobalShortcutsTest()
    {
        testsupport::ensureCoreApplication();
        // Clears the whole group so that each test's first define is a true first definition; a
        // value left by an earlier test would count as an existing entry and the default would not
        // be written.
        QSettings().remove(QStringLiteral("globalShortcuts"));
        auto fake = std::make_unique<FakeGrabber>(ShortcutGrabResult::grabbed);
        // The raw pointer is taken before ownership moves into GlobalShortcuts, and it stays valid
        // only as long as shortcuts_ lives.
        grabber_ = fake.get();
        shortcuts_ = std::make_unique<GlobalShortcuts>(std::move(fake));
    }
    FakeGrabber* grabber_ = nullptr;
    std::unique_ptr<GlobalShortcuts> shortcuts_;
    const QString name_ = QStringLiteral("openMenuBarView");
    const QKeySequence default_ = QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R);
};

TEST_F(GlobalShortcutsTest, TheDefaultIsStoredAtFirstDefinitionAndGrabbed)
{
    EXPECT_EQ(shortcuts_->define(name_, default_), ShortcutGrabResult::grabbed);
    EXPECT_EQ(QSettings().value(GlobalShortcuts::settingsKey(name_)).toString(), QStringLiteral("Ctrl+Alt+R"));
    EXPECT_EQ(shortcuts_->shortcut(name_), default_);
    EXPECT_EQ(grabber_->grabs, QStringList{"openMenuBarView=Ctrl+Alt+R"});
}

TEST_F(GlobalShortcutsTest, AnExistingEntryIsKeptWhateverItHolds)
{
    // One stored combination and one empty entry: both are kept exactly as stored, and the empty
    // one is grabbed as an empty sequence instead of being replaced by the default.
    for (const QString& stored : {QStringLiteral("Meta+F5"), QString()}) {
        QSettings().setValue(GlobalShortcuts::settingsKey(name_), stored);
        shortcuts_->define(name_, default_);
        EXPECT_EQ(QSettings().value(GlobalShortcuts::settingsKey(name_)).toString(), stored);
        EXPECT_EQ(shortcuts_->shortcut(name_), QKeySequence::fromString(stored, QKeySequence::PortableText));
    }
    EXPECT_EQ(grabber_->grabs, (QStringList{"openMenuBarView=Meta+F5", "openMenuBarView="}));
}

TEST_F(GlobalShortcutsTest, ANewCombinationIsStoredAndGrabbedAtOnceAndItsOutcomeReported)
{
    shortcuts_->define(name_, default_);
    std::vector<ShortcutGrabResult> reported;
    QObject::connect(shortcuts_.get(), &GlobalShortcuts::shortcutChanged,
                     [&](const QString&, const QKeySequence&, ShortcutGrabResult result) { reported.push_back(result); });
    // setShortcut writes the setting, grabs the new combination straight away, returns the grab
    // result and emits shortcutChanged once with that same result; the default given to define is
    // still remembered apart from it.
    EXPECT_EQ(shortcuts_->setShortcut(name_, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M)), ShortcutGrabResult::grabbed);
    EXPECT_EQ(QSettings().value(GlobalShortcuts::settingsKey(name_)).toString(), QStringLiteral("Ctrl+Shift+M"));
    EXPECT_EQ(grabber_->grabs.last(), QStringLiteral("openMenuBarView=Ctrl+Shift+M"));
    EXPECT_EQ(reported, std::vector<ShortcutGrabResult>{ShortcutGrabResult::grabbed});
    EXPECT_EQ(shortcuts_->defaultShortcut(name_), default_);
}

TEST_F(GlobalShortcutsTest, AHeldCombinationIsReported)
{
    auto fake = std::make_unique<FakeGrabber>(ShortcutGrabResult::heldByAnotherProgram);
    // A separate instance, so the fixture's grabber and settings are not involved; define hands
    // the grabber's refusal back and lastGrabResult keeps it for that name.
    GlobalShortcuts held(std::move(fake));
    EXPECT_EQ(held.define(name_, default_), ShortcutGrabResult::heldByAnotherProgram);
    EXPECT_EQ(held.lastGrabResult(name_), ShortcutGrabResult::heldByAnotherProgram);
}

TEST_F(GlobalShortcutsTest, TheHandlerRunsInALaterTurnForItsNameOnly)
{
    int opened = 0;
    shortcuts_->define(name_, default_);
    shortcuts_->onKeyDown(name_, [&] { ++opened; });
    grabber_->press(name_);
    // The activation arrived synchronously, but the handler is queued for a later event-loop turn,
    // so it has not run yet.
    EXPECT_EQ(opened, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return opened == 1; }));
    grabber_->press(QStringLiteral("somethingElse"));
    // Spinning the loop gives a wrongly queued handler the chance to run for a name it was not
    // registered for.
    testsupport::spinEventLoop(10);
    EXPECT_EQ(opened, 1);
}

TEST(NullShortcutGrabber, GrabsNothingAndSaysSo)
{
    NullShortcutGrabber grabber;
    EXPECT_EQ(grabber.grab(QStringLiteral("x"), QKeySequence(QStringLiteral("Ctrl+Alt+R"))), ShortcutGrabResult::unavailable);
    // An empty sequence has nothing to grab and counts as grabbed, while any real combination is
    // reported as unavailable.
    EXPECT_EQ(grabber.grab(QStringLiteral("x"), QKeySequence()), ShortcutGrabResult::grabbed);
}

// One mapping case: the Qt sequence text, the X11 keysym and core modifier mask expected for its
// first key (nullopt where no mapping exists), and the trigger text expected for the portal.
struct KeyCase {
    const char* sequence;
    std::optional<X11KeyCombo> expected;
    const char* portalTrigger;
};

// Letters map to their lower-case character, and the portal text writes modifiers in upper case
// (Meta as LOGO) and key names in lower case.
const KeyCase kKeyCases[] = {
    {"Ctrl+Alt+R", X11KeyCombo{'r', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1}, "CTRL+ALT+r"},
    {"Shift+Meta+F5", X11KeyCombo{0xffc2, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4}, "SHIFT+LOGO+f5"},
    {"Ctrl+Space", X11KeyCombo{0x20, XCB_MOD_MASK_CONTROL}, "CTRL+space"},
    {"Alt+7", X11KeyCombo{'7', XCB_MOD_MASK_1}, "ALT+7"},
    {"Ctrl+Home", X11KeyCombo{0xff50, XCB_MOD_MASK_CONTROL}, "CTRL+home"},
};

TEST(X11KeyMapping, QtCombinationsBecomeKeysymsAndCoreModifiers)
{
    for (const KeyCase& c : kKeyCases) {
        const QKeySequence sequence(QString::fromLatin1(c.sequence));
        // Only the first key of the sequence is mapped; multi-key sequences are not covered here.
        EXPECT_EQ(x11KeyCombo(sequence[0]), c.expected) << c.sequence;
        EXPECT_EQ(portalTriggerText(sequence), QString::fromLatin1(c.portalTrigger)) << c.sequence;
    }
    // A key with no entry in the mapping gives no combination at all, even with a valid modifier.
    EXPECT_EQ(x11KeyCombo(Qt::CTRL | Qt::Key_VolumeUp), std::nullopt);
    // NumLock and CapsLock never count; the four grab variants cover them.
    EXPECT_EQ(kX11ShortcutModifierMask & (XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2), 0);
}

} // namespace
