#pragma once
// Puts the hover on the tappable parts of a widget that are under the pointer now, for when
// they moved under a pointer that did not (a list that changed or scrolled, a window that
// shrank), which brings no enter or leave.

#include <QObject>

class QWidget;

class PointerFollower : public QObject {
    Q_OBJECT
public:
    // Lives as long as root.
    explicit PointerFollower(QWidget* root);

    void follow();
    // Once the layouts have placed the parts; any number of calls in one turn follow once.
    void followLater();

private:
    QWidget* root_;
    bool isPending_ = false;
};
