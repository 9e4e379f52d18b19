// The General tab: its settings and their mirror of the updater, the shortcut recorder,
// launch at login, "Save Logs..." and the feedback note.
#include "app/ShortcutService.h"
#include "app/settings/GeneralSettingsView.h"
#include "app/settings/ShortcutRecorder.h"
#include "app/settings/ToggleSwitch.h"
#include "platform/desktop/LaunchAtLoginToggle.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

// Every test works on this one shortcut name, and the fixture removes its settings key first so
// that a combination stored by an earlier test cannot leak into the next one.
const QString shortcutName = QString::fromLatin1(ShortcutService::openMenuBarViewName);

// Takes the place of the system's key grab. It returns whatever result the fixture holds at that
// moment and logs each sequence it is asked to grab, so tests can count grabs and read the last
// one.
class FakeGrabber : public ShortcutGrabber {
public:
    // result_ refers to the fixture's grabResult, so a test can change what later grabs report
    // after the grabber has been handed to GlobalShortcuts. The fixture must therefore outlive the
    // grabber.
    explicit FakeGrabber(ShortcutGrabResult& result) : result_(result) {}
    // The name is ignored and only the sequence is logged. An empty sequence is logged as well,
    // which is how the clear-button test sees the shortcut being removed.
    ShortcutGrabResult grab(const QString&, const QKeySequence& sequence) override
    {
        grabbed << sequence;
        return result_;
    }
    QList<QKeySequence> grabbed;

private:
    ShortcutGrabResult& result_;
};

// Each test starts with the three General toggles and the shortcut removed from settings, a fresh
// GlobalShortcuts that owns a FakeGrabber, and a new temporary autostart path that does not yet
// exist as a folder.
class GeneralTabTest : public ApplicationTest {
protected:
    GeneralTabTest()
    {
        QSettings settings;
        // Removing these keys makes every test a first run for the view. Without it, a value
        // stored by one test, such as the disconnected-devices toggle left true, would decide
        // another test's starting state.
        for (const QString& key : {GeneralSettingsView::showDisconnectedDevicesKey, GeneralSettingsView::autoCheckUpdatesKey,
                                   GeneralSettingsView::autoDownloadUpdatesKey, GlobalShortcuts::settingsKey(shortcutName)})
            settings.remove(key);
        auto grabber = std::make_unique<FakeGrabber>(grabResult);
        // The raw pointer is taken before ownership moves into GlobalShortcuts, so tests can still
        // read grabbed. It stays valid for as long as shortcuts lives.
        fakeGrabber = grabber.get();
        shortcuts = std::make_unique<GlobalShortcuts>(std::move(grabber));
        // With grabResult at grabbed, this logs one sequence, which is why the recorder test
        // expects grabbed.size() to be 1 before any key is recorded.
        shortcuts->define(shortcutName, ShortcutService::defaultOpenMenuBarViewShortcut());
        // Only a path is made under a fresh temp dir. The launch-at-login code has to create the
        // folder, and the failure test puts a plain file at this path instead.
        autostart = testsupport::makeTempDir() + QStringLiteral("/autostart");
    }

    // A program that is there, as the entry's TryExec line asks.
    const QString program = QCoreApplication::applicationFilePath();
    // Where a package or an administrator puts autostart entries for every user.
    QStringList systemAutostart;

    // Each call builds a new view and destroys the previous one, so tests that loop get one view
    // per case, built from the state set just before.
    GeneralSettingsView& makeView(const QString& feedbackAddress = QStringLiteral("feedback@tavimor.test"))
    {
        // Logs each mail link the view opens and returns mailProgramSetUp as the outcome, so a
        // test chooses whether a mail program is taken to exist.
        const MailLinkOpener openMail = [this](const QUrl& link) {
            mailLinks << link;
            return mailProgramSetUp;
        };
        // The order of the aggregate's fields matters: shortcuts, launch-at-login bound to the
        // fixture's program and folders, a log file URL that does not exist, the save-panel hook,
        // an empty fourth service, the feedback address and the mail opener.
        GeneralSettingsServices services{shortcuts.get(),
                                         LaunchAtLogin(program, autostart, {}, systemAutostart),
                                         QUrl::fromLocalFile(QStringLiteral("/nonexistent/log.txt")),
                                         [this](const QString&, SaveLocationHandler handler) {
                                             // No save panel is ever shown. The counter records
                                             // the request and the handler is called with no
                                             // location, as if the user cancelled.
                                             ++panelsShown;
                                             handler(std::nullopt);
                                         },
                                         {},
                                         feedbackAddress,
                                         openMail};
        view = std::make_unique<GeneralSettingsView>(updater, std::move(services));
        return *view;
    }

    // A fresh QSettings is used for each read. A missing key reads as false, which matches the
    // first-run defaults the tests expect.
    static bool setting(const QString& key) { return QSettings().value(key).toBool(); }

    // The updater starts with automatic checks off and automatic downloads on. Tests that need
    // other values set them before calling makeView.
    FakeUpdater updater{false, true};
    ShortcutGrabResult grabResult = ShortcutGrabResult::grabbed;
    FakeGrabber* fakeGrabber = nullptr;
    std::unique_ptr<GlobalShortcuts> shortcuts;
    QString autostart;
    int panelsShown = 0;
    QList<QUrl> mailLinks;
    bool mailProgramSetUp = true;
    std::unique_ptr<GeneralSettingsView> view;
};

// Each case stores the opposite of the updater's values first, so the view must overwrite the
// settings from the updater at construction. For {false, true}, the settings start as true and
// false and read false and true afterwards, and the download toggle is disabled because checks are
// off.
TEST_F(GeneralTabTest, ConstructionCopiesTheUpdaterSettings)
{
    struct Case {
        bool checks, downloads;
    };
    for (const Case c : {Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << c.checks << c.downloads);
        QSettings().setValue(GeneralSettingsView::autoCheckUpdatesKey, !c.checks);
        QSettings().setValue(GeneralSettingsView::autoDownloadUpdatesKey, !c.downloads);
        updater.setAutomaticallyChecksForUpdates(c.checks);
        updater.setAutomaticallyDownloadsUpdates(c.downloads);
        makeView();
        EXPECT_EQ(setting(GeneralSettingsView::autoCheckUpdatesKey), c.checks);
        EXPECT_EQ(setting(GeneralSettingsView::autoDownloadUpdatesKey), c.downloads);
        EXPECT_EQ(view->autoCheckToggle()->isChecked(), c.checks);
        EXPECT_EQ(view->autoDownloadToggle()->isChecked(), c.downloads);
        EXPECT_EQ(view->autoDownloadToggle()->isEnabled(), c.checks);
    }
}

TEST_F(GeneralTabTest, FirstRunShowsConnectedDevicesOnly)
{
    makeView();
    EXPECT_FALSE(view->showDisconnectedDevices());
    EXPECT_FALSE(view->disconnectedToggle()->isChecked());
    // click() toggles the box and emits as a real press would. The setting is stored at once, with
    // no separate apply step.
    view->disconnectedToggle()->click();
    EXPECT_TRUE(setting(GeneralSettingsView::showDisconnectedDevicesKey));
}

TEST_F(GeneralTabTest, DownloadToggleFollowsChecksAndKeepsItsValue)
{
    updater.setAutomaticallyChecksForUpdates(true);
    updater.setAutomaticallyDownloadsUpdates(true);
    makeView();
    // Turning checks off disables the download toggle but neither unticks it nor changes the
    // updater's download value, so switching checks back on restores the earlier choice.
    view->autoCheckToggle()->click(); // checks off
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    EXPECT_FALSE(setting(GeneralSettingsView::autoCheckUpdatesKey));
    EXPECT_FALSE(view->autoDownloadToggle()->isEnabled());
    EXPECT_TRUE(view->autoDownloadToggle()->isChecked());
    EXPECT_TRUE(updater.automaticallyDownloadsUpdates());

    view->autoCheckToggle()->click(); // on again: usable, with its old value
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    EXPECT_TRUE(view->autoDownloadToggle()->isEnabled());
    EXPECT_TRUE(view->autoDownloadToggle()->isChecked());

    view->autoDownloadToggle()->click();
    EXPECT_FALSE(updater.automaticallyDownloadsUpdates());
    EXPECT_FALSE(setting(GeneralSettingsView::autoDownloadUpdatesKey));
}

TEST_F(GeneralTabTest, CheckNowWorksWhateverTheToggles)
{
    updater.setAutomaticallyChecksForUpdates(false);
    makeView();
    // The fixture's updater has checks off, so a single recorded check shows the button calls the
    // updater whatever the toggles say.
    view->checkForUpdatesButton()->click();
    EXPECT_EQ(updater.checks, 1);
}

TEST_F(GeneralTabTest, LaunchAtLoginWritesAndRemovesTheAutostartEntry)
{
    makeView();
    // The entry has a fixed file name inside the given autostart folder. The first click writes it
    // and the second deletes it.
    const QString entry = autostart + QStringLiteral("/tavimor.desktop");
    EXPECT_EQ(view->launchAtLoginToggle()->text(), QStringLiteral("Launch at login"));
    EXPECT_FALSE(view->launchAtLoginToggle()->isChecked());
    view->launchAtLoginToggle()->click();
    EXPECT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(view->launchAtLoginToggle()->isChecked());
    view->launchAtLoginToggle()->click();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(view->launchAtLoginToggle()->isChecked());

    // The toggle shows what exists when it is built.
    LaunchAtLogin(program, autostart).setEnabled(true);
    makeView();
    EXPECT_TRUE(view->launchAtLoginToggle()->isChecked());
}

TEST_F(GeneralTabTest, LaunchAtLoginShowsAnEntryTheDesktopSwitchedOffAsOffAndLeavesIt)
{
    const QString entry = autostart + QStringLiteral("/tavimor.desktop");
    ASSERT_TRUE(QDir().mkpath(autostart));
    // Each line appended to the entry marks it as switched off by the desktop. The view must show
    // it as off and leave the file exactly as written, and only the user's click rewrites it so
    // that it counts as enabled.
    for (const char* off : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
        SCOPED_TRACE(off);
        const QByteArray text =
            LaunchAtLogin::desktopEntry(program).toUtf8() + off;
        ASSERT_TRUE(testsupport::writeFile(entry, text));
        makeView();
        view->show();
        EXPECT_FALSE(view->launchAtLoginToggle()->isChecked());
        EXPECT_EQ(testsupport::readFile(entry), text);
        view->launchAtLoginToggle()->click(); // the user switches it on here
        EXPECT_TRUE(view->launchAtLoginToggle()->isChecked());
        EXPECT_TRUE(LaunchAtLogin(program, autostart).isEnabled());
    }
}

// An entry installed for every user starts the program: the box says so, and unticking it
// stops the program from starting without touching the system's entry.
TEST_F(GeneralTabTest, LaunchAtLoginShowsAndSwitchesOffAnEntryInstalledForEveryUser)
{
    // A separate temp dir plays the system-wide autostart folder, which makeView passes on as
    // systemAutostart.
    const QString system = testsupport::makeTempDir() + QStringLiteral("/xdg/autostart");
    ASSERT_TRUE(QDir().mkpath(system));
    const QByteArray installed = LaunchAtLogin::desktopEntry(program).toUtf8();
    ASSERT_TRUE(testsupport::writeFile(system + QStringLiteral("/tavimor.desktop"), installed));
    systemAutostart = {system};
    makeView();
    view->show();
    EXPECT_TRUE(view->launchAtLoginToggle()->isChecked());
    // After unticking, isEnabled turns false while the system file stays byte for byte the same.
    // The switch-off is therefore recorded through the user's autostart folder, not by editing the
    // system entry.
    view->launchAtLoginToggle()->click();
    EXPECT_FALSE(view->launchAtLoginToggle()->isChecked());
    EXPECT_FALSE(LaunchAtLogin(program, autostart, {}, systemAutostart).isEnabled());
    EXPECT_EQ(testsupport::readFile(system + QStringLiteral("/tavimor.desktop")), installed);
    // A view built after that shows the entry as off, and ticking the box again must override the
    // user's own switch-off.
    makeView();
    view->show();
    EXPECT_FALSE(view->launchAtLoginToggle()->isChecked());
    view->launchAtLoginToggle()->click();
    EXPECT_TRUE(view->launchAtLoginToggle()->isChecked());
}

TEST_F(GeneralTabTest, LaunchAtLoginFailureIsShownAndTheToggleGoesBack)
{
    // Because a plain file sits at the autostart path, the folder cannot be created, so enabling
    // cannot write the entry.
    QFile blocker(autostart); // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    makeView();
    AlertRecorder alerts;
    view->launchAtLoginToggle()->click();
    EXPECT_FALSE(view->launchAtLoginToggle()->isChecked());
    // Exactly one warning is expected, and the toggle goes back to off so it never shows a state
    // the file system does not have.
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts().first().style, AlertStyle::warning);
}

TEST_F(GeneralTabTest, SaveLogsOpensTheSaveDialog)
{
    makeView();
    EXPECT_EQ(view->saveLogsButton()->text(), QStringLiteral("Save Logs..."));
    view->saveLogsButton()->click();
    // waitUntil allows the save panel to be requested after the click returns rather than inside
    // it. The fake handler then answers with no location.
    EXPECT_TRUE(testsupport::waitUntil([&] { return panelsShown == 1; }));
}

TEST_F(GeneralTabTest, FeedbackNoteLinksAMailToTheAddress)
{
    // The link carries a fixed subject, with the space encoded as %20.
    EXPECT_EQ(GeneralSettingsView::feedbackMailUrl(QStringLiteral("feedback@example.com")).toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:feedback@example.com?subject=Tavimor%20feedback"));
    // An address cannot add to the link or to the text around it.
    EXPECT_EQ(GeneralSettingsView::feedbackMailUrl(QStringLiteral("a?b=c#d@example.com")).toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:a%3Fb=c%23d@example.com?subject=Tavimor%20feedback"));
    // An address that contains markup shows whether the rich-text note escapes it. The tags must
    // appear as entities, and no raw tag may reach the label.
    makeView(QStringLiteral("<b>x</b>@example.com"));
    const QString note = view->feedbackNote()->text();
    EXPECT_TRUE(note.startsWith(QStringLiteral("Reach out at <a href=\"mailto:")));
    EXPECT_TRUE(note.endsWith(QStringLiteral(" if you have feedback or want to request a feature")));
    EXPECT_TRUE(note.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;@example.com</a>")));
    EXPECT_FALSE(note.contains(QStringLiteral("<b>")));
    // The opened link must equal the one built from the raw address, so escaping it for the label
    // does not change where the mail goes.
    emit view->feedbackNote()->linkActivated(QStringLiteral("mailto:%3Cb%3Ex%3C/b%3E@example.com?subject=Tavimor%20feedback"));
    ASSERT_EQ(mailLinks.size(), 1);
    EXPECT_EQ(mailLinks.first(), GeneralSettingsView::feedbackMailUrl(QStringLiteral("<b>x</b>@example.com")));

    // A build that names no address shows no note, rather than an address nobody reads.
    makeView(QString());
    EXPECT_EQ(view->feedbackNote(), nullptr);
    EXPECT_EQ(view->findChild<FeedbackBox*>(), nullptr);
}

// Without a mail program the link would do nothing: the address is shown where it can be read.
TEST_F(GeneralTabTest, FeedbackLinkShowsTheAddressWhenNoMailProgramTakesIt)
{
    // Both outcomes of the mail opener are tried. The link is handed to it each time, and only
    // when it returns false does an alert appear, with the address on its own last line of the
    // informative text.
    for (const bool setUp : {true, false}) {
        SCOPED_TRACE(setUp);
        mailProgramSetUp = setUp;
        makeView(QStringLiteral("feedback@tavimor.test"));
        AlertRecorder alerts;
        const QUrl link = GeneralSettingsView::feedbackMailUrl(QStringLiteral("feedback@tavimor.test"));
        emit view->feedbackNote()->linkActivated(link.toString(QUrl::FullyEncoded));
        EXPECT_EQ(mailLinks.last(), link);
        if (setUp) {
            EXPECT_TRUE(alerts.alerts().isEmpty());
            continue;
        }
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(alerts.alerts().first().messageText, QStringLiteral("Feedback"));
        EXPECT_TRUE(alerts.alerts().first().informativeText.endsWith(QStringLiteral("\nfeedback@tavimor.test")))
            << alerts.alerts().first().informativeText.toStdString();
    }
}

// A combination another program holds is said beside the field, from start-up on and after
// every recording, until one that works is chosen.
TEST_F(GeneralTabTest, AShortcutThatDoesNotWorkIsSaidBesideTheField)
{
    struct Case {
        ShortcutGrabResult result;
        const char* problem; // empty: the note is hidden
    };
    // The problem text names the recorded combination, and an empty text means the note is hidden.
    // unavailable gives no note just as grabbed does.
    const Case cases[] = {
        {ShortcutGrabResult::heldByAnotherProgram, "Another program uses Ctrl+Shift+P, so it does not open Tavimor."},
        {ShortcutGrabResult::grabbed, ""},
        {ShortcutGrabResult::unsupportedKey, "Ctrl+Shift+P cannot be used as a global shortcut here."},
        {ShortcutGrabResult::unavailable, ""},
    };
    // Taken already when the application started.
    grabResult = ShortcutGrabResult::heldByAnotherProgram;
    // define runs again after grabResult has changed, so the default combination is reported as
    // held by another program, as it would be at start-up. The view must show that note as soon as
    // it is built.
    shortcuts->define(shortcutName, ShortcutService::defaultOpenMenuBarViewShortcut());
    makeView();
    // isVisible is only true for widgets that are shown, so the view is shown before the note is
    // checked.
    view->show();
    EXPECT_TRUE(view->shortcutProblem()->isVisible());
    EXPECT_EQ(view->shortcutProblem()->text(),
              QStringLiteral("Another program uses Ctrl+Alt+R, so it does not open Tavimor."));
    AlertRecorder alerts;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.result));
        grabResult = c.result;
        // record is called directly rather than through key events. Each case must replace or hide
        // the note left by the case before it.
        view->shortcutRecorder()->record(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
        EXPECT_EQ(view->shortcutProblem()->text(), QString::fromUtf8(c.problem));
        EXPECT_EQ(view->shortcutProblem()->isVisible(), *c.problem != '\0');
    }
}

TEST_F(GeneralTabTest, RecordedCombinationIsStoredAndGrabbedAtOnce)
{
    makeView();
    ShortcutRecorder* recorder = view->shortcutRecorder();
    EXPECT_EQ(recorder->editor()->keySequence(), ShortcutService::defaultOpenMenuBarViewShortcut());
    AlertRecorder alerts;
    // A modifier on its own records nothing, so the grab count stays at the single grab made by
    // define in the fixture.
    QTest::keyClick(recorder->editor(), Qt::Key_Control, Qt::ControlModifier); // a modifier alone records nothing
    EXPECT_EQ(fakeGrabber->grabbed.size(), 1);
    // A complete combination must be stored in GlobalShortcuts, grabbed at once, written to
    // settings as its string form and shown in the editor, all without an alert.
    QTest::keyClick(recorder->editor(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    const QKeySequence expected(Qt::CTRL | Qt::ALT | Qt::Key_K);
    EXPECT_EQ(shortcuts->shortcut(shortcutName), expected);
    EXPECT_EQ(fakeGrabber->grabbed.last(), expected);
    EXPECT_EQ(QSettings().value(GlobalShortcuts::settingsKey(shortcutName)).toString(), expected.toString());
    EXPECT_EQ(recorder->editor()->keySequence(), expected);
    EXPECT_TRUE(alerts.alerts().isEmpty());
}

TEST_F(GeneralTabTest, KeysThatWouldTakeAKeyFromEveryProgramAreRefused)
{
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool stored;
    };
    // Keys with no modifier, or with Shift only, are refused unless they are function keys. Escape
    // alone ends a recording, while Ctrl+Escape is an ordinary combination. A case marked not
    // stored must leave both the shortcut and the grab count unchanged.
    const Case cases[] = {
        {"Escape ends the recording", Qt::Key_Escape, Qt::NoModifier, false},
        {"a plain letter", Qt::Key_A, Qt::NoModifier, false},
        {"Shift and a letter", Qt::Key_A, Qt::ShiftModifier, false},
        {"a plain Tab", Qt::Key_Tab, Qt::NoModifier, false},
        {"a function key", Qt::Key_F5, Qt::NoModifier, true},
        {"Meta and a letter", Qt::Key_X, Qt::MetaModifier, true},
        {"Ctrl and Escape", Qt::Key_Escape, Qt::ControlModifier, true},
    };
    makeView();
    SingleCombinationEdit* editor = view->shortcutRecorder()->editor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QKeySequence before = shortcuts->shortcut(shortcutName);
        const qsizetype grabs = fakeGrabber->grabbed.size();
        AlertRecorder alerts;
        QTest::keyClick(editor, c.key, c.modifiers);
        // For a stored case, the expected sequence is built from exactly the key and modifiers
        // sent, for example Meta+X.
        const QKeySequence expected = c.stored ? QKeySequence(QKeyCombination(c.modifiers, c.key)) : before;
        EXPECT_EQ(shortcuts->shortcut(shortcutName), expected);
        EXPECT_EQ(fakeGrabber->grabbed.size(), grabs + (c.stored ? 1 : 0));
        EXPECT_TRUE(alerts.alerts().isEmpty());
        // Once the user moves on, the field shows what is stored.
        QFocusEvent focusOut(QEvent::FocusOut, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(editor, &focusOut);
        EXPECT_EQ(editor->keySequence(), expected);
    }
}

TEST_F(GeneralTabTest, RecordingLeftHalfWayShowsTheStoredCombinationAgain)
{
    makeView();
    SingleCombinationEdit* editor = view->shortcutRecorder()->editor();
    // Only a press is sent, with no release, so the recording is left unfinished.
    QTest::keyPress(editor, Qt::Key_Control, Qt::ControlModifier); // starts a recording: the field empties
    QFocusEvent focusOut(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(editor, &focusOut);
    // Leaving the field halfway through a recording must show the stored combination again and
    // leave the stored shortcut untouched.
    EXPECT_EQ(editor->keySequence(), ShortcutService::defaultOpenMenuBarViewShortcut());
    EXPECT_EQ(shortcuts->shortcut(shortcutName), ShortcutService::defaultOpenMenuBarViewShortcut());
}

TEST_F(GeneralTabTest, CombinationHeldElsewhereIsReportedAndKept)
{
    struct Case {
        ShortcutGrabResult result;
        const char* message; // nullptr: no alert
    };
    // The combination is kept even when the grab fails. heldByAnotherProgram and unsupportedKey
    // each give one alert whose informative text names the combination in native text, and
    // unavailable gives none.
    const Case cases[] = {
        {ShortcutGrabResult::heldByAnotherProgram, "This shortcut is already in use"},
        {ShortcutGrabResult::unsupportedKey, "This shortcut cannot be used"},
        {ShortcutGrabResult::unavailable, nullptr},
    };
    makeView();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.result));
        grabResult = c.result;
        AlertRecorder alerts;
        const QKeySequence combination(Qt::CTRL | Qt::SHIFT | Qt::Key_P);
        view->shortcutRecorder()->record(combination);
        EXPECT_EQ(shortcuts->shortcut(shortcutName), combination);
        if (!c.message) {
            EXPECT_TRUE(alerts.alerts().isEmpty());
            continue;
        }
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(alerts.alerts().first().messageText, QString::fromUtf8(c.message));
        EXPECT_TRUE(alerts.alerts().first().informativeText.contains(combination.toString(QKeySequence::NativeText)));
    }
}

TEST_F(GeneralTabTest, ClearButtonRemovesTheShortcut)
{
    makeView();
    // The clear action is looked up by the object name QLineEdit gives its built-in clear button.
    // Triggering it must empty the shortcut and hand an empty sequence to the grabber.
    auto* clear = view->shortcutRecorder()->editor()->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"));
    ASSERT_TRUE(clear);
    clear->trigger();
    EXPECT_TRUE(shortcuts->shortcut(shortcutName).isEmpty());
    EXPECT_TRUE(fakeGrabber->grabbed.last().isEmpty());
}

} // namespace
