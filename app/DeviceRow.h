#pragma once
// One device in the Output or Input list: its label in a clickable row coloured by whether it
// is the current default (and locked), its digit in keyboard mode, and a click that locks or
// unlocks it. A device whose manual lock failed is dimmed, explains itself and can be hidden.

#include "app/Appearance.h"
#include "engine/DeviceTypes.h"
#include "store/Records.h"

#include <QWidget>

#include <cstdint>
#include <optional>

class AudioDeviceManager;
class MenuBarController;
class MenuClickableRow;
class SymbolView;
class StyledText;

// Where the explanation of a row's symbol goes (global coordinates): beside the row, else below
// or above it, wholly on the screen and never over the row.
QPoint explanationPosition(const QRect& row, int symbolCentreY, QSize size, const QRect& screen);

class DeviceRow : public QWidget {
    Q_OBJECT
public:
    DeviceRow(AudioDeviceManager& audioDeviceManager, MenuBarController& menuBarController, QWidget* parent = nullptr);

    void setRow(const AudioDevice& device, DeviceType type, bool isSelected, std::optional<std::int64_t> keyboardIndex);

    const AudioDevice& device() const { return device_; }
    DeviceType type() const { return type_; }
    bool isSelected() const { return isSelected_; }
    std::optional<std::int64_t> keyboardIndex() const { return keyboardIndex_; }
    DeviceSelectionReason selectionReason() const;
    bool isUnselectable() const;

    SemanticColor rowBackground(bool isHovered) const;
    void rowTapped();
    void hideTapped();

    MenuClickableRow* clickableRow() const { return row_; }
    SymbolView* unselectableSymbol() const { return symbol_; }
    SymbolView* hideButton() const { return hideButton_; }
    bool isExplanationShown() const;
    QWidget* explanation() const { return explanation_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void setIconHovered(bool isHovered);
    QString deviceDescription() const;
    // What the row tells assistive technologies beside the device's name.
    QString accessibleStateText() const;

    AudioDeviceManager& audioDeviceManager_;
    MenuBarController& menuBarController_;
    AudioDevice device_;
    DeviceType type_ = DeviceType::output;
    bool isSelected_ = false;
    std::optional<std::int64_t> keyboardIndex_;
    bool isIconHovered_ = false;
    // What the row was last drawn from.
    struct Look {
        QString label;
        bool isConnected = false;
        DeviceType type = DeviceType::output;
        bool isSelected = false;
        std::optional<std::int64_t> keyboardIndex;
        DeviceSelectionReason selectionReason = DeviceSelectionReason::devicePriority;
        bool isUnselectable = false;
        bool operator==(const Look&) const = default;
    };
    std::optional<Look> look_;

    QWidget* symbolGroup_ = nullptr;
    SymbolView* symbol_ = nullptr;
    MenuClickableRow* row_ = nullptr;
    SymbolView* hideButton_ = nullptr;
    QWidget* explanation_ = nullptr;
};
