/*
 * Builds the menu-bar window's content and keeps it drawn from the engine, the controller and the
 * stored records. The constructor lays out the title, one section per direction (made by
 * makeSection, which fills the list and lock members) and the footer rows, then connects every
 * state signal to scheduleRefresh. scheduleRefresh sets a pending flag and posts one low-priority
 * event, and event() turns that into a single refresh, however many signals came in that turn.
 * list() and lockControl() run a pending refresh first, so callers never read stale widgets. Keys
 * go through handleKey, which either acts on the controller or passes the key on.
 */
#include "app/StatusBarView.h"

#include "app/DeviceList.h"
#include "app/InfoString.h"
#include "app/LockControl.h"
#include "app/MenuBarController.h"
#include "app/MenuClickableRow.h"
#include "app/MenuFonts.h"
#include "app/PointerFollower.h"
#include "app/StyledText.h"
#include "app/VisibleDevices.h"
#include "engine/AudioDeviceManager.h"
#include "store/WriteQueue.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

// Wraps a Divider in a holder whose margins pad it on all four sides; with 8 it separates the
// Output and Input sections.
QWidget* paddedDivider(QWidget* parent, int padding)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(new Divider(holder));
    return holder;
}

// The row fields the Settings and Quit rows share; only the label and the command string differ
// between them.
MenuClickableRowFields footerRow(const QString& label, const QString& command)
{
    return {label, makeColorResolver(rowHoverBackground), SemanticColor::primary(), QFont::Normal, std::nullopt, 4,
            command, true};
}

// The event that carries the one redraw of a turn.
QEvent::Type refreshEventType()
{
    // Registered once, on the first call; the static makes every later call return the same type,
    // which event() compares against.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace

StatusBarView::StatusBarView(MenuBarController& menuBarController, AudioDeviceManager& audioDeviceManager, Realm& realm,
                             QWidget* parent)
    : QWidget(parent), menuBarController_(menuBarController), audioDeviceManager_(audioDeviceManager), realm_(realm)
{
    // Lets the view take keyboard focus, so keyPressEvent reaches handleKey.
    setFocusPolicy(Qt::StrongFocus);
    pointerFollower_ = new PointerFollower(this);
    setFixedWidth(windowWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(5, 0, 5, 5);
    stack->setSpacing(8);

    stack->addWidget(new StyledText(tr("Audio Devices"), menufonts::headline(), SemanticColor::primary(),
                                    QMargins(defaultPadding, 8, defaultPadding, 0), StyledText::Dimming::none, this));
    stack->addWidget(new Divider(this));

    auto* sections = new QVBoxLayout;
    sections->setSpacing(0);
    // Output is laid out above Input; makeSection also stores each section's list and lock, which
    // refresh needs.
    sections->addWidget(makeSection(DeviceType::output));
    sections->addWidget(paddedDivider(this, 8));
    sections->addWidget(makeSection(DeviceType::input));
    stack->addLayout(sections);
    stack->addWidget(new Divider(this));

    auto* footer = new QVBoxLayout;
    footer->setSpacing(0);
    versionLabel_ = new StyledText(tr("Version %1").arg(shortVersionString()), menufonts::body(),
                                   SemanticColor::primary(), QMargins(defaultPadding, 0, defaultPadding, 4),
                                   StyledText::Dimming::hint, this);
    footer->addWidget(versionLabel_);
    settingsRow_ = new MenuClickableRow(footerRow(QStringLiteral("Settings..."), QStringLiteral(",")), this);
    connect(settingsRow_, &MenuClickableRow::tapped, this, &StatusBarView::settingsRowAction);
    footer->addWidget(settingsRow_);
    quitRow_ = new MenuClickableRow(footerRow(QStringLiteral("Quit"), QStringLiteral("Q")), this);
    connect(quitRow_, &MenuClickableRow::tapped, this, &StatusBarView::quitApp);
    footer->addWidget(quitRow_);
    stack->addLayout(footer);

    // Each of these changes what a list or a lock shows; they schedule a redraw instead of drawing
    // at once, so several changes in one turn cost one redraw.
    for (auto signal : {&AudioDeviceManager::UiSelectedInputIdChanged, &AudioDeviceManager::UiSelectedOutputIdChanged,
                        &AudioDeviceManager::inputSelectionReasonChanged,
                        &AudioDeviceManager::outputSelectionReasonChanged, &AudioDeviceManager::lockedInputUidChanged,
                        &AudioDeviceManager::lockedOutputUidChanged, &AudioDeviceManager::unselectableDeviceUidsChanged})
        connect(&audioDeviceManager_, signal, this, &StatusBarView::scheduleRefresh);
    connect(&menuBarController_, &MenuBarController::keyboardSelectionTypeChanged, this,
            &StatusBarView::scheduleRefresh);
    connect(&realm_, &Realm::didChange, this, &StatusBarView::scheduleRefresh);
    connect(&realm_.writeQueue(), &WriteQueue::pendingChangesChanged, this, &StatusBarView::scheduleRefresh);
    // Clears the pending flag and draws if already visible; while hidden it returns early and
    // showEvent draws later.
    refresh();
}

QWidget* StatusBarView::makeSection(DeviceType type)
{
    const bool input = type == DeviceType::input;
    auto* section = new QWidget(this);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* title = new QHBoxLayout;
    title->setSpacing(4);
    title->addWidget(new StyledText(input ? tr("Input") : tr("Output"), menufonts::headline(QFont::Medium),
                                    SemanticColor::secondary(), QMargins(defaultPadding, 0, 0, 0),
                                    StyledText::Dimming::none, section));
    auto* lock = new LockControl(type, audioDeviceManager_, section);
    title->addWidget(lock);
    title->addStretch(1);
    title->addWidget(new StyledText(input ? tr("i") : tr("o"), menufonts::hint(), SemanticColor::secondary(),
                                    QMargins(0, 0, 7, 0), StyledText::Dimming::hint, section));
    layout->addLayout(title);

    auto* list = new DeviceList(type, audioDeviceManager_, menuBarController_, section);
    layout->addWidget(list);
    (input ? inputLock_ : outputLock_) = lock;
    (input ? inputList_ : outputList_) = list;
    return section;
}

DeviceList* StatusBarView::list(DeviceType type)
{
    // A redraw still waiting for its event is done now, so the returned list shows current state.
    refreshIfPending();
    return type == DeviceType::input ? inputList_ : outputList_;
}

LockControl* StatusBarView::lockControl(DeviceType type)
{
    refreshIfPending();
    return type == DeviceType::input ? inputLock_ : outputLock_;
}

void StatusBarView::scheduleRefresh()
{
    // A closed window is brought up to date when it is shown again.
    if (!isVisible() || isRefreshPending_) return;
    // While set, further signals post nothing; refresh clears it, so the next change can post
    // again.
    isRefreshPending_ = true;
    // Behind the calls that were queued with it: a cycle's publications come one turn after its
    // commits, and this way the same redraw shows both.
    QCoreApplication::postEvent(this, new QEvent(refreshEventType()), Qt::LowEventPriority);
}

bool StatusBarView::event(QEvent* event)
{
    if (event->type() == refreshEventType()) {
        // Does nothing when list() or lockControl() already ran the refresh before this event
        // arrived.
        refreshIfPending();
        return true;
    }
    // Laid out again (a list grew or shrank): the parts below it moved under the pointer.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) pointerFollower_->followLater();
    return QWidget::event(event);
}

void StatusBarView::refreshIfPending()
{
    if (isRefreshPending_) refresh();
}

void StatusBarView::refresh()
{
    // Cleared before the visibility check, so a hidden view does not block the next
    // scheduleRefresh.
    isRefreshPending_ = false;
    // A closed window is brought up to date when it is shown again.
    if (!isVisible()) return;
    // Read on each redraw, so a changed setting shows on the next refresh.
    const bool showDisconnected = showDisconnectedDevices();
    const auto keyboardType = menuBarController_.keyboardSelectionType();
    // A list shows the keyboard selection only when its direction is the controller's keyboard
    // type; with no keyboard type both comparisons are false.
    outputList_->setDevices(visibleDevices(realm_, DeviceType::output, showDisconnected),
                            audioDeviceManager_.UiSelectedOutputId(), keyboardType == DeviceType::output);
    inputList_->setDevices(visibleDevices(realm_, DeviceType::input, showDisconnected),
                           audioDeviceManager_.UiSelectedInputId(), keyboardType == DeviceType::input);
    outputLock_->refresh();
    inputLock_->refresh();
    // The window grows or shrinks to fit lists whose row counts changed.
    window()->adjustSize();
}

void StatusBarView::settingsRowAction()
{
    // The keyboard selection is cleared and the menu closed before the signal, so settings open
    // with the menu already gone.
    menuBarController_.setKeyboardSelectionType(std::nullopt);
    menuBarController_.setMenuOpen(false);
    emit settingsRequested();
}

void StatusBarView::quitApp()
{
    emit quitRequested();
}

bool StatusBarView::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    // The exact modifier is required: Ctrl+Shift+, matches neither shortcut and falls through to
    // the bare-key test, which rejects it.
    if (key == Qt::Key_Comma && modifiers == Qt::ControlModifier) {
        settingsRowAction();
        return true;
    }
    if (key == Qt::Key_Q && modifiers == Qt::ControlModifier) {
        quitApp();
        return true;
    }
    // Bare keys only; the digits of the keypad count as digits.
    if ((modifiers & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    if (key == Qt::Key_Escape) menuBarController_.handleEscape();
    else if (key == Qt::Key_O) menuBarController_.toggleKeyboardSelection(DeviceType::output);
    else if (key == Qt::Key_I) menuBarController_.toggleKeyboardSelection(DeviceType::input);
    else if (key >= Qt::Key_1 && key <= Qt::Key_9) menuBarController_.selectDeviceByNumber(key - Qt::Key_0);
    else return false;
    return true;
}

void StatusBarView::keyPressEvent(QKeyEvent* event)
{
    // Handled keys are consumed here; the rest go to the base class and on up to the parent.
    if (!handleKey(event->key(), event->modifiers())) QWidget::keyPressEvent(event);
}

void StatusBarView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Changes that arrived while hidden were skipped, so the view is drawn before shown is
    // emitted.
    refresh();
    emit shown();
}
