#pragma once
// The frameless popup that drops down from the tray icon and shows StatusBarView. Its shown
// state and MenuBarController.isMenuOpen follow each other both ways; a click elsewhere
// closes it.

#include <QElapsedTimer>
#include <QWidget>

#include <functional>

class MenuBarController;
class QScreen;
class StatusBarView;

class MenuBarWindow : public QWidget {
    Q_OBJECT
public:
    // anchor gives the icon's screen rectangle (empty when unknown: the pointer is used).
    MenuBarWindow(MenuBarController& menuBarController, std::function<QWidget*(QWidget*)> makeContent,
                  std::function<QRect()> anchor, QWidget* parent = nullptr);

    // A click on the icon: opens or closes, ignoring the click that just closed the popup.
    void toggleFromIcon();
    QWidget* content() const { return content_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow(bool isMenuOpen);
    void placeAtAnchor();
    // The screen of the icon, else of the pointer, when it was opened.
    QScreen* anchorScreen() const;
    // The height the window may take on that screen's available area.
    int roomAtAnchor(const QRect& available) const;

    MenuBarController& menuBarController_;
    QWidget* content_ = nullptr;
    std::function<QRect()> anchor_;
    // Where the open window hangs: the icon's rectangle, else the pointer when it was opened.
    QRect openedAtIcon_;
    QPoint openedAtPointer_;
    QElapsedTimer sinceClosed_;
};
