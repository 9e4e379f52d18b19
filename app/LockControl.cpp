/*
 * Shows a lock for one direction and reads from AudioDeviceManager, each time it is needed,
 * whether that direction is locked. refresh must be called whenever the selection reason may
 * change. It announces the lock coming and going, lets mouse events through while unlocked, and
 * shows an open lock on hover. A click clears that direction's locked UID and schedules a state
 * update, so a later refresh hides the control.
 */
#include "app/LockControl.h"

#include "engine/AudioDeviceManager.h"
#include "store/Log.h"

#include <QAccessible>

LockControl::LockControl(DeviceType type, AudioDeviceManager& audioDeviceManager, QWidget* parent)
    : SymbolView(QStringLiteral("lock.fill"), 11, SemanticColor::secondary(), QMargins(8, 6, 8, 6), parent),
      type_(type), audioDeviceManager_(audioDeviceManager)
{
    connect(this, &SymbolView::hoverChanged, this, &LockControl::lockHover);
    connect(this, &SymbolView::tapped, this, &LockControl::unlock);
    setAccessibleName(type == DeviceType::input ? tr("Unlock Input") : tr("Unlock Output"));
    // wasLocked_ starts false, so a direction that is already locked at construction is announced
    // here.
    refresh();
}

bool LockControl::isLocked() const
{
    const DeviceSelectionReason reason = type_ == DeviceType::input ? audioDeviceManager_.inputSelectionReason()
                                                                    : audioDeviceManager_.outputSelectionReason();
    return reason == DeviceSelectionReason::locked;
}

void LockControl::refresh()
{
    const bool locked = isLocked();
    if (locked != wasLocked_) {
        // Seen only while locked: assistive technologies hear of it coming and going.
        wasLocked_ = locked;
        QAccessible::State changed;
        changed.invisible = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    // While unlocked the control keeps its space in the layout but lets clicks and hover pass
    // through.
    setAttribute(Qt::WA_TransparentForMouseEvents, !locked);
    // Dropping the hover on unlock keeps the open-lock look from reappearing when the direction is
    // locked again.
    if (!locked) isLockHovered_ = false;
    if (isLockHovered_) {
        setSymbol(QStringLiteral("lock.open.fill"), SemanticColor::primary());
        setBackground(SemanticColor::tertiaryFill(), 8);
    } else {
        setSymbol(QStringLiteral("lock.fill"), SemanticColor::secondary());
        setBackground(std::nullopt, 8);
    }
    update();
}

void LockControl::lockHover(bool isInside)
{
    isLockHovered_ = isInside && isLocked();
    refresh();
}

void LockControl::unlock()
{
    if (type_ == DeviceType::input) {
        audioDeviceManager_.setLockedInputUid(std::nullopt);
        log("🔓 Unlocked input device");
    } else {
        audioDeviceManager_.setLockedOutputUid(std::nullopt);
        log("🔓 Unlocked output device");
    }
    // The lock is not reapplied directly; the manager is asked to schedule an update of its state.
    audioDeviceManager_.scheduleUpdateState(false);
}

void LockControl::paintEvent(QPaintEvent* event)
{
    // Painting nothing while unlocked hides the control without freeing its place.
    if (isLocked()) SymbolView::paintEvent(event);
}
