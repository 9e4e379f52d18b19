#include "app/MenuBarWindow.h"

#include "app/MenuBarController.h"
#include "app/TappableWidget.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// A press on the icon first closes the popup (a click elsewhere), then reports the click.
constexpr int kIconClickAfterCloseMs = 300;
} // namespace

MenuBarWindow::MenuBarWindow(MenuBarController& menuBarController, std::function<QWidget*(QWidget*)> makeContent,
                             std::function<QRect()> anchor, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), menuBarController_(menuBarController),
      anchor_(std::move(anchor))
{
    setWindowTitle(QStringLiteral("Tavimor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    content_ = makeContent(this);
    layout->addWidget(content_);
    setFocusProxy(content_);
    connect(&menuBarController_, &MenuBarController::isMenuOpenChanged, this, &MenuBarWindow::follow);
}

void MenuBarWindow::follow(bool isMenuOpen)
{
    if (isMenuOpen && !isVisible()) {
        openedAtIcon_ = anchor_ ? anchor_() : QRect();
        openedAtPointer_ = QCursor::pos();
        // The content catches up with the lists only as it is shown; showEvent places the window.
        show();
        content_->setFocus(Qt::PopupFocusReason);
    } else if (!isMenuOpen && isVisible()) {
        hide();
    }
}

void MenuBarWindow::toggleFromIcon()
{
    if (!isVisible() && sinceClosed_.isValid() && sinceClosed_.elapsed() < kIconClickAfterCloseMs) return;
    menuBarController_.setMenuOpen(!menuBarController_.isMenuOpen());
}

void MenuBarWindow::showEvent(QShowEvent* event)
{
    // The children have been shown (and brought up to date) but the window is not mapped yet.
    QWidget::showEvent(event);
    // Never taller than the room it has: the content's lists give way and scroll.
    if (QScreen* screen = anchorScreen()) content_->setMaximumHeight(roomAtAnchor(screen->availableGeometry()));
    adjustSize();
    placeAtAnchor();
}

int MenuBarWindow::roomAtAnchor(const QRect& available) const
{
    // An icon inside the available area (a panel that reserves no space): the larger side of it,
    // below or above, so the window hangs from the icon without covering it.
    const QRect icon = openedAtIcon_;
    if (!icon.isValid() || !available.intersects(icon)) return available.height();
    return std::max(available.bottom() - icon.bottom(), icon.top() - available.top());
}

QScreen* MenuBarWindow::anchorScreen() const
{
    const QPoint at = openedAtIcon_.isValid() ? openedAtIcon_.center() : openedAtPointer_;
    QScreen* screen = QGuiApplication::screenAt(at);
    return screen ? screen : QGuiApplication::primaryScreen();
}

void MenuBarWindow::resizeEvent(QResizeEvent* event)
{
    // Rows come and go while it is open: keep it at the icon and on the screen.
    QWidget::resizeEvent(event);
    if (isVisible()) placeAtAnchor();
}

void MenuBarWindow::moveEvent(QMoveEvent* event)
{
    // The rows moved with the window under a pointer that did not.
    QWidget::moveEvent(event);
    for (TappableWidget* tappable : findChildren<TappableWidget*>()) tappable->followPointer();
}

void MenuBarWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    sinceClosed_.start();
    if (menuBarController_.isMenuOpen()) menuBarController_.setMenuOpen(false);
}

void MenuBarWindow::placeAtAnchor()
{
    const QRect icon = openedAtIcon_;
    const QPoint target = icon.isValid() ? QPoint(icon.center().x() - width() / 2, icon.bottom() + 1) : openedAtPointer_;
    QScreen* screen = anchorScreen();
    if (!screen) return move(target);
    const QRect available = screen->availableGeometry();
    QPoint position = target;
    // QRect's right and bottom are its last pixels: the window's end may touch the area's end.
    const int lastX = available.right() + 1 - width();
    const int lastY = available.bottom() + 1 - height();
    // A panel at the bottom: drop up instead of down.
    if (icon.isValid() && position.y() > lastY) position.setY(icon.top() - height());
    position.setX(std::clamp(position.x(), available.left(), std::max(available.left(), lastX)));
    position.setY(std::clamp(position.y(), available.top(), std::max(available.top(), lastY)));
    move(position);
}

void MenuBarWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.2f);
    painter.setPen(border);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
