#include "app/settings/SettingsView.h"

#include "app/Assets.h"
#include "app/settings/AboutSettingsView.h"

#include <QEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
constexpr int tabIconSize = 16;
}

SettingsView::SettingsView(Updater& updater, QWidget* parent)
    : SettingsView(updater, GeneralSettingsServices::shared(), DeviceSettingsServices::shared(), parent)
{
}

SettingsView::SettingsView(Updater& updater, GeneralSettingsServices generalServices,
                           DeviceSettingsServices deviceServices, QWidget* parent)
    : QWidget(parent), updater_(updater)
{
    setWindowTitle(tr("Tavimor Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    // As tall as the content needs; the width stays fixed.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    tabs_ = new CurrentTabSizedTabWidget(this);
    // 375 wide at the usual font sizes; wider where a larger font needs it, so no label is cut.
    tabs_->setMinimumWidth(windowWidth - 2 * padding);
    general_ = new GeneralSettingsView(updater_, std::move(generalServices), tabs_);
    devices_ = new DeviceSettingsView(std::move(deviceServices), tabs_);
    about_ = new AboutSettingsView(updater_, tabs_);
    tabs_->addTab(general_, tr("General"));
    tabs_->addTab(devices_, tr("Devices"));
    tabs_->addTab(about_, tr("About"));
    paintTabIcons();
    layout->addWidget(tabs_);

    showTab(SettingsState::shared().activeTab());
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        fitToCurrentTab();
        SettingsState::shared().setActiveTab(static_cast<SettingsTab>(index));
    });
    connect(&SettingsState::shared(), &SettingsState::activeTabChanged, this, &SettingsView::showTab);

    auto* closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeShortcut, &QShortcut::activated, this, &QWidget::close);
}

void SettingsView::keyPressEvent(QKeyEvent* event)
{
    // Escape reaches the window only when no control took it (a recording shortcut field
    // ends its recording, the device table clears its selection).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsView::showTab(SettingsTab tab)
{
    tabs_->setCurrentIndex(static_cast<int>(tab));
    fitToCurrentTab();
}

QSize CurrentTabSizedTabWidget::sizeHint() const
{
    return fitted(QTabWidget::sizeHint(), &QWidget::sizeHint);
}

QSize CurrentTabSizedTabWidget::minimumSizeHint() const
{
    return fitted(QTabWidget::minimumSizeHint(), &QWidget::minimumSizeHint);
}

int CurrentTabSizedTabWidget::heightForWidth(int width) const
{
    const QWidget* shown = currentWidget();
    if (!shown || !shown->hasHeightForWidth()) return sizeHint().height();
    // The page is narrower than the tab widget by its frame, which its width shows once the
    // tab widget has laid it out; before that the page has a made-up width, which would make
    // the first height (the one the window manager places the window by) far too tall.
    const bool laidOut = isVisible() && shown->isVisible() && this->width() > shown->width();
    const int frame = laidOut ? this->width() - shown->width() : 4;
    return chromeHeight() + shown->heightForWidth(width - frame);
}

int CurrentTabSizedTabWidget::chromeHeight() const
{
    int tallest = 0;
    for (int i = 0; i < count(); ++i) tallest = std::max(tallest, widget(i)->sizeHint().height());
    return QTabWidget::sizeHint().height() - tallest;
}

QSize CurrentTabSizedTabWidget::fitted(QSize whole, QSize (QWidget::*pageHint)() const) const
{
    // The tab widget adds its tab bar and frame to the tallest page; take the shown page instead.
    const QWidget* shown = currentWidget();
    if (!shown) return whole;
    int tallest = 0;
    for (int i = 0; i < count(); ++i) tallest = std::max(tallest, (widget(i)->*pageHint)().height());
    whole.setHeight(whole.height() - tallest + (shown->*pageHint)().height());
    return whole;
}

void SettingsView::fitToCurrentTab()
{
    keepOnScreen_ = true;
    tabs_->updateGeometry();
    scheduleFitToScreen();
}

void SettingsView::scheduleFitToScreen()
{
    if (fitScheduled_ || !isVisible()) return;
    fitScheduled_ = true;
    QTimer::singleShot(0, this, &SettingsView::fitToScreen);
}

void SettingsView::fitToScreen()
{
    fitScheduled_ = false;
    const QScreen* shownOn = screen();
    // A minimized window has no frame to measure and keeps the size it had.
    if (!shownOn || !isVisible() || isMinimized()) return;
    const QRect available = shownOn->availableGeometry();
    if (tabs_->currentWidget() == devices_) {
        // The window is as tall as the table plus a fixed rest; the frame the window manager
        // adds is known once it has framed the window. The heights the layout fixed are taken,
        // not the ones the window system reports back, which a fractional scale may round.
        const int frameHeight = frameGeometry().height() - height();
        const int aroundTable = minimumHeight() - devices_->deviceTable()->minimumHeight();
        devices_->coordinator().setHeightLimit(available.height() - frameHeight - aroundTable);
    }
    // Only once the window manager has framed the window is its place known.
    const QRect frame = frameGeometry();
    if (!keepOnScreen_ || frame.height() <= height()) return;
    keepOnScreen_ = false;
    if (frame.bottom() > available.bottom() && frame.top() > available.top())
        move(pos().x(), std::max(available.top(), frame.top() - (frame.bottom() - available.bottom())));
}

void SettingsView::paintTabIcons()
{
    const QColor color = palette().color(QPalette::WindowText);
    const qreal ratio = devicePixelRatioF();
    const QSize size(tabIconSize, tabIconSize);
    tabs_->setIconSize(size);
    tabs_->setTabIcon(0, QIcon(symbolPixmap(QStringLiteral("gear"), size, color, ratio)));
    tabs_->setTabIcon(1, QIcon(symbolPixmap(QStringLiteral("mic.fill"), size, color, ratio)));
    tabs_->setTabIcon(2, QIcon(assetPath(QStringLiteral("tavimor_logo"))));
}

void SettingsView::changeEvent(QEvent* event)
{
    // The symbols take the text colour of the appearance in effect.
    if (event->type() == QEvent::PaletteChange) paintTabIcons();
    QWidget::changeEvent(event);
}

void SettingsView::present()
{
    // A minimized window is neither shown nor activated by show() and activateWindow().
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    raise();
    activateWindow();
    keepOnScreen_ = true;
    scheduleFitToScreen();
}

void SettingsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size().height() > event->oldSize().height()) keepOnScreen_ = true;
    scheduleFitToScreen();
}

void SettingsView::moveEvent(QMoveEvent* event)
{
    // Also where the window manager has just put its frame around the window, whose height
    // the device table's limit depends on. A move alone never moves the window back: that
    // would fight the user dragging it past the screen's edge.
    QWidget::moveEvent(event);
    scheduleFitToScreen();
}
