/*
 * Builds one device's row from three children laid out left to right: a dimmed symbol shown only
 * for an unselectable device, the clickable row, and a hide button, plus a popover kept hidden
 * until needed. setRow stores the device and its state, then rebuilds only when the derived Look
 * differs from the last one. The selection reason and unselectability are read from the
 * AudioDeviceManager each time they are needed, so rebuild, the background colour and taps follow
 * its current state. Hovering the symbol places and shows the popover; leaving the symbol or
 * hiding the row closes it.
 */
#include "app/DeviceRow.h"

#include "app/DisplayedName.h"
#include "app/MenuBarController.h"
#include "app/MenuClickableRow.h"
#include "app/MenuFonts.h"
#include "app/StyledText.h"
#include "app/SymbolView.h"
#include "engine/AudioDeviceManager.h"
#include "store/Log.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>

#include <algorithm>

namespace {

// The popover that explains the dimmed symbol: a small tool window beside it.
QWidget* makeExplanation(QWidget* owner)
{
    // As a ToolTip window the popover is a window of its own rather than part of the row's layout,
    // which is why setIconHovered moves it in global coordinates.
    auto* popover = new QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint);
    popover->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StyledText(QObject::tr("This device can't be selected"), menufonts::headline(),
                                     SemanticColor::primary(), QMargins(12, 12, 12, 12), StyledText::Dimming::none,
                                     popover));
    return popover;
}

} // namespace

// Example: screen QRect(0,0,1440,900), row QRect(1200,100,240,30), size 200x40, symbol centre y
// 115. The right candidate x 1444 is off the screen, so the left one wins: x 1200-4-200=996, y
// 115-20=95, ending at x 1195, clear of the row.
QPoint explanationPosition(const QRect& row, int symbolCentreY, QSize size, const QRect& screen)
{
    constexpr int gap = 4;
    const auto clampedX = [&](int x) {
        // QRect::right() is left+width-1, hence the +1. The std::max keeps the upper bound at or
        // above the lower one when the popover is wider than the screen, so x is pinned to the
        // left edge. For width 200 on a 1440-wide screen, x stays in 0..1240.
        return std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
    };
    const auto clampedY = [&](int y) {
        return std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
    };
    // Both side candidates centre the popover on the symbol, clamped so that it stays on the
    // screen vertically.
    const int besideY = clampedY(symbolCentreY - size.height() / 2);
    // Beside the row, else below or above it: never over the row it explains.
    const QPoint candidates[] = {
        {row.right() + 1 + gap, besideY},
        {row.left() - gap - size.width(), besideY},
        {clampedX(row.left()), row.bottom() + 1 + gap},
        {clampedX(row.left()), row.top() - gap - size.height()},
    };
    // The candidates are tried in order, so the right side is preferred. The first one that lies
    // wholly on the screen without touching the row wins.
    for (const QPoint& candidate : candidates) {
        const QRect placed(candidate, size);
        if (screen.contains(placed) && !placed.intersects(row)) return candidate;
    }
    // A screen too small for any of them: below the row, pushed onto the screen.
    return {clampedX(row.left()), clampedY(row.bottom() + 1 + gap)};
}

// The row_ gets stretch 1 and takes all the width the symbol group and the hide button leave over.
DeviceRow::DeviceRow(AudioDeviceManager& audioDeviceManager, MenuBarController& menuBarController, QWidget* parent)
    : QWidget(parent), audioDeviceManager_(audioDeviceManager), menuBarController_(menuBarController)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    symbolGroup_ = new QWidget(this);
    auto* symbolLayout = new QHBoxLayout(symbolGroup_);
    symbolLayout->setContentsMargins(6, 0, 0, 0);
    // The speaker symbol is only a starting value: rebuild sets the one for the row's direction.
    symbol_ = new SymbolView(QStringLiteral("speaker.slash"), 16, SemanticColor::secondary(0.6), QMargins(4, 4, 4, 4),
                             symbolGroup_);
    symbolLayout->addWidget(symbol_);
    // Hovering the symbol is what opens and closes the explanation popover.
    connect(symbol_, &SymbolView::hoverChanged, this, &DeviceRow::setIconHovered);
    symbol_->setAccessibleName(tr("This device can't be selected"));
    layout->addWidget(symbolGroup_);

    // The row starts with empty fields and has no label until setRow runs rebuild.
    row_ = new MenuClickableRow({}, this);
    connect(row_, &MenuClickableRow::tapped, this, &DeviceRow::rowTapped);
    layout->addWidget(row_, 1);

    hideButton_ = new SymbolView(QStringLiteral("eye.slash"), 14, SemanticColor::secondary(), QMargins(0, 0, 6, 0), this);
    connect(hideButton_, &SymbolView::tapped, this, &DeviceRow::hideTapped);
    hideButton_->setAccessibleName(tr("Hide"));
    layout->addWidget(hideButton_);

    explanation_ = makeExplanation(this);
    explanation_->hide();
}

// The fields are stored before the comparison, so getters, taps and the background colour use the
// newest values even when nothing is rebuilt.
void DeviceRow::setRow(const AudioDevice& device, DeviceType type, bool isSelected,
                       std::optional<std::int64_t> keyboardIndex)
{
    device_ = device;
    type_ = type;
    isSelected_ = isSelected;
    keyboardIndex_ = keyboardIndex;
    // The window passes every row at each redraw: a row that looks the same is left alone.
    Look look{device.label, device.isConnected, type, isSelected, keyboardIndex, selectionReason(), isUnselectable()};
    // An empty look_ never equals a value, so the first call always rebuilds. Because Look
    // includes the manager-derived reason and unselectability, a change on the manager's side
    // alone also triggers a rebuild.
    if (look_ == look) return;
    look_ = std::move(look);
    rebuild();
}

// Order decides: a device that is unselectable and also disconnected reads "can't be selected". A
// connected device that is not selected gets an empty string.
QString DeviceRow::accessibleStateText() const
{
    if (isUnselectable()) return tr("This device can't be selected");
    if (!device_.isConnected) return tr("Disconnected");
    if (!isSelected_) return {};
    return selectionReason() == DeviceSelectionReason::locked ? tr("Default, locked") : tr("Default");
}

DeviceSelectionReason DeviceRow::selectionReason() const
{
    return type_ == DeviceType::input ? audioDeviceManager_.inputSelectionReason()
                                      : audioDeviceManager_.outputSelectionReason();
}

bool DeviceRow::isUnselectable() const
{
    return audioDeviceManager_.unselectableDeviceUids().contains(device_.uid);
}

bool DeviceRow::isExplanationShown() const
{
    return explanation_->isVisible();
}

// The symbol and the hide button appear together, only for a device whose selection failed.
void DeviceRow::rebuild()
{
    const bool unselectable = isUnselectable();
    symbolGroup_->setVisible(unselectable);
    hideButton_->setVisible(unselectable);
    symbol_->setSymbol(type_ == DeviceType::input ? QStringLiteral("mic.slash") : QStringLiteral("speaker.slash"),
                       SemanticColor::secondary(0.6));
    // Closes any popover left open from the symbol once the symbol is hidden.
    if (!unselectable) setIconHovered(false);

    MenuClickableRowFields fields;
    fields.label = displayedName(device_.label);
    // The resolver calls rowBackground with the hover state each time a colour is resolved, so it
    // follows the current selection and manager state rather than a value frozen here.
    fields.backgroundColor = makeColorResolver([this](bool isHovered) { return rowBackground(isHovered); });
    fields.foregroundColor = unselectable ? SemanticColor::primary(0.3) : SemanticColor::primary();
    fields.fontWeight = QFont::Normal;
    fields.py = 6;
    // Only rows given a keyboard index show a digit; for example, index 3 shows "3".
    if (keyboardIndex_) fields.command = QString::number(*keyboardIndex_);
    fields.showCommandPrefix = false;
    row_->setFields(std::move(fields));

    // Assistive technologies hear of each setting, so only changes are made. Qt announces the
    // name and the description; the checked and unavailable states, read from the row, change
    // with the description and are announced here.
    if (const QString name = spokenName(device_.label); accessibleName() != name) {
        setAccessibleName(name);
        row_->setAccessibleName(name);
    }
    const QString stateText = accessibleStateText();
    // Only the description is compared. Both the checked and the disabled flags are reported as
    // changed, because addDeviceState derives both for the DeviceRow and its clickable row.
    if (stateText != accessibleDescription()) {
        setAccessibleDescription(stateText);
        row_->setAccessibleDescription(stateText);
        QAccessible::State changed;
        changed.checked = changed.disabled = true;
        for (QObject* object : {static_cast<QObject*>(this), static_cast<QObject*>(row_)}) {
            QAccessibleStateChangeEvent event(object, changed);
            QAccessible::updateAccessibility(&event);
        }
    }
}

// Order of precedence: locked default, then default, then a hovered device that can be chosen,
// then clear. The hover shade is 0.2 in the dark scheme and 0.1 in the light one.
SemanticColor DeviceRow::rowBackground(bool isHovered) const
{
    if (isSelected_ && selectionReason() == DeviceSelectionReason::locked) return SemanticColor::lockedBackground(0.6);
    if (isSelected_) return SemanticColor::systemBlue(0.3);
    if (isHovered && device_.isConnected && !isUnselectable())
        return SemanticColor::secondary(colorSchemeOf(palette()) == ColorScheme::dark ? 0.2 : 0.1);
    return SemanticColor::clear();
}

// Produces the log form "label (uid: …[ [alias: …]]; id: …)", with each string passed through
// escapedForLog.
QString DeviceRow::deviceDescription() const
{
    const QString alias = device_.currentAliasUid ? QStringLiteral(" [alias: ") + escapedForLog(*device_.currentAliasUid) + QLatin1Char(']')
                                                  : QString();
    return escapedForLog(device_.label) + QStringLiteral(" (uid: ") + escapedForLog(device_.uid) + alias + QStringLiteral("; id: ") +
           QString::number(device_.id) + QLatin1Char(')');
}

// Taps on a disconnected or unselectable device are ignored. Tapping the locked default unlocks
// it; any other tap, including one on an unlocked default, locks this device.
void DeviceRow::rowTapped()
{
    if (!device_.isConnected || isUnselectable()) return;
    menuBarController_.setKeyboardSelectionType(std::nullopt);
    const DeviceType type = type_;
    if (selectionReason() == DeviceSelectionReason::locked && isSelected_) {
        log(QStringLiteral("User unlocked ") + deviceTypeName(type) + QStringLiteral(" device manually. ") +
            deviceDescription());
        audioDeviceManager_.unlockDevice(type);
    } else {
        log(QStringLiteral("User updated ") + deviceTypeName(type) + QStringLiteral(" manually. ") + deviceDescription());
        // The row's numeric id is converted to the AudioObjectID that lockDevice takes.
        audioDeviceManager_.lockDevice(type, AudioObjectID(device_.id));
    }
}

// Only reachable while the device is unselectable, since the button is visible only then.
void DeviceRow::hideTapped()
{
    audioDeviceManager_.hideDevice(type_, device_.uid);
}

void DeviceRow::hideEvent(QHideEvent* event)
{
    // The explanation is a window of its own: it would stay behind when the menu closes.
    QWidget::hideEvent(event);
    // Passing false hides the popover whatever the hover state was.
    setIconHovered(false);
}

void DeviceRow::setIconHovered(bool isHovered)
{
    // Hover counts only while the device is unselectable, so the popover never opens for a
    // selectable device.
    isIconHovered_ = isHovered && isUnselectable();
    if (!isIconHovered_) {
        explanation_->hide();
        return;
    }
    // The popover is sized first, so that explanationPosition works with its laid-out size.
    explanation_->adjustSize();
    const QRect row(mapToGlobal(QPoint(0, 0)), size());
    const QPoint symbolCentre = symbol_->mapToGlobal(symbol_->rect().center());
    // The screen under the symbol is used, with the primary screen as the fallback.
    QScreen* screen = QGuiApplication::screenAt(symbolCentre);
    if (!screen) screen = QGuiApplication::primaryScreen();
    // With no screen at all, a huge area starting at the row's corner lets the placement to the
    // right of the row succeed.
    const QRect available = screen ? screen->availableGeometry() : QRect(row.topLeft(), QSize(1 << 20, 1 << 20));
    explanation_->move(explanationPosition(row, symbolCentre.y(), explanation_->size(), available));
    explanation_->show();
}
