#include "app/settings/ShortcutRecorder.h"

#include "platform/desktop/Alerts.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

namespace {

bool isModifierOnly(int key)
{
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_unknown:
        return true;
    default:
        return false;
    }
}

} // namespace

bool SingleCombinationEdit::isUsableCombination(QKeyCombination combination)
{
    const int key = combination.key();
    if (isModifierOnly(key)) return false;
    const bool functionKey = key >= Qt::Key_F1 && key <= Qt::Key_F35;
    return functionKey ||
           (combination.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

void SingleCombinationEdit::keyPressEvent(QKeyEvent* event)
{
    // A modifier alone does not complete a combination; the field shows it being held.
    if (isModifierOnly(event->key())) {
        QKeySequenceEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        emit recordingAbandoned();
        clearFocus();
        return;
    }
    if (!isUsableCombination(event->keyCombination())) {
        QApplication::beep();
        return;
    }
    QKeySequenceEdit::keyPressEvent(event);
    const QKeySequence recorded = keySequence();
    if (recorded.isEmpty()) return;
    const QKeySequence first(recorded[0]);
    // Setting the sequence ends the recording (and its one-second wait for more keys).
    setKeySequence(first);
    emit combinationRecorded(first);
}

void SingleCombinationEdit::focusOutEvent(QFocusEvent* event)
{
    QKeySequenceEdit::focusOutEvent(event);
    // A recording left half-way (a modifier pressed, then elsewhere) must not leave the field
    // empty while a shortcut is stored.
    emit recordingAbandoned();
}

ShortcutRecorder::ShortcutRecorder(GlobalShortcuts& shortcuts, QString name, QWidget* parent)
    : QWidget(parent), shortcuts_(shortcuts), name_(std::move(name)), editor_(new SingleCombinationEdit(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor_);
    editor_->setMinimumWidth(130);
    // The field's clear button is the way to remove the shortcut. Emptying the field is no
    // sign of that (a new recording empties it first), so only that button counts.
    editor_->setClearButtonEnabled(true);
    if (auto* clear = editor_->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"))) {
        connect(clear, &QAction::triggered, this, [this] { record(QKeySequence()); });
        // Named for assistive technologies only: a text would be drawn on the icon button.
        for (auto* button : editor_->findChildren<QToolButton*>())
            if (button->defaultAction() == clear) button->setAccessibleName(tr("Clear Shortcut"));
    } else {
        editor_->setClearButtonEnabled(false);
    }
    // The field is what assistive technologies reach: the edit inside the key sequence widget.
    editor_->setAccessibleName(tr("Shortcut"));
    if (auto* field = editor_->findChild<QLineEdit*>()) field->setAccessibleName(editor_->accessibleName());
    showStored();

    connect(editor_, &SingleCombinationEdit::combinationRecorded, this, &ShortcutRecorder::record);
    connect(editor_, &SingleCombinationEdit::recordingAbandoned, this, &ShortcutRecorder::showStored);
    connect(&shortcuts_, &GlobalShortcuts::shortcutChanged, this, [this](const QString& changed) {
        if (changed == name_) showStored();
    });
}

void ShortcutRecorder::record(const QKeySequence& combination)
{
    const ShortcutGrabResult result = shortcuts_.setShortcut(name_, combination);
    showStored();
    const QString text = combination.toString(QKeySequence::NativeText);
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    switch (result) {
    case ShortcutGrabResult::grabbed:
    case ShortcutGrabResult::unavailable: // no display to grab keys on: nothing the user can change
        return;
    case ShortcutGrabResult::heldByAnotherProgram:
        alert.messageText = tr("This shortcut is already in use");
        alert.informativeText = tr("Another program uses %1, so it cannot open Tavimor now. The shortcut stays "
                                   "saved; choose another combination or free it in the other program.")
                                    .arg(text);
        break;
    case ShortcutGrabResult::unsupportedKey:
        alert.messageText = tr("This shortcut cannot be used");
        alert.informativeText =
            tr("%1 cannot be used as a global shortcut here. The shortcut stays saved; choose another combination.")
                .arg(text);
        break;
    }
    runModalAlert(alert);
}

void ShortcutRecorder::showStored()
{
    const QSignalBlocker blocker(editor_);
    editor_->setKeySequence(shortcuts_.shortcut(name_));
}
