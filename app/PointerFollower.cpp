#include "app/PointerFollower.h"

#include "app/TappableWidget.h"

#include <QCursor>

PointerFollower::PointerFollower(QWidget* root) : QObject(root), root_(root) {}

void PointerFollower::follow()
{
    const QPoint pointer = QCursor::pos();
    for (TappableWidget* tappable : root_->findChildren<TappableWidget*>()) {
        // Only a part under the pointer, or hovered until now, can change; asking which widget
        // is under the pointer searches the window, so the others are not asked.
        if (tappable->isHovered() || tappable->rect().contains(tappable->mapFromGlobal(pointer)))
            tappable->followPointer();
    }
}

void PointerFollower::followLater()
{
    if (isPending_) return;
    isPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            isPending_ = false;
            follow();
        },
        Qt::QueuedConnection);
}
