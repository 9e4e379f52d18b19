#include "app/DeviceList.h"

#include "app/DeviceRow.h"
#include "app/MenuClickableRow.h"
#include "app/PointerFollower.h"

#include <QScrollBar>
#include <QVBoxLayout>

DeviceList::DeviceList(DeviceType type, AudioDeviceManager& audioDeviceManager, MenuBarController& menuBarController,
                       QWidget* parent)
    : QScrollArea(parent), type_(type), audioDeviceManager_(audioDeviceManager), menuBarController_(menuBarController)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    content_ = new QWidget(this);
    layout_ = new QVBoxLayout(content_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setWidget(content_);
    setAccessibleName(type == DeviceType::input ? tr("Input Devices") : tr("Output Devices"));
    pointerFollower_ = new PointerFollower(content_);
    viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);
    // Scrolling moves the rows under a pointer that stays put.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DeviceList::followPointer);
}

void DeviceList::followPointer()
{
    // Every tappable part of a row: its symbols show their pop-ups while hovered too.
    pointerFollower_->follow();
}

void DeviceList::setDevices(const std::vector<AudioDevice>& devices, quint32 selectedId, bool numbered)
{
    std::map<QString, DeviceRow*> kept;
    order_.clear();
    for (std::size_t index = 0; index < devices.size(); ++index) {
        const AudioDevice& device = devices[index];
        DeviceRow* row = nullptr;
        if (auto found = rowsByUid_.find(device.uid); found != rowsByUid_.end()) {
            row = found->second;
            rowsByUid_.erase(found);
        } else {
            row = new DeviceRow(audioDeviceManager_, menuBarController_, content_);
        }
        const bool isSelected = device.id >= 0 && quint32(device.id) == selectedId;
        const std::optional<std::int64_t> keyboardIndex =
            numbered && index < 9 ? std::optional<std::int64_t>(std::int64_t(index) + 1) : std::nullopt;
        row->setRow(device, type_, isSelected, keyboardIndex);
        kept.emplace(device.uid, row);
        order_.push_back(row);
    }
    bool rowsChanged = !rowsByUid_.empty();
    // A row may be the one whose click led here: remove it only after its handler has returned.
    for (auto& [uid, row] : rowsByUid_) {
        layout_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rowsByUid_ = std::move(kept);
    // Only rows out of place move: each move scans the layout, and a redraw that changes no
    // order (every update cycle's) must cost one pass over the rows.
    for (int position = 0; position < int(order_.size()); ++position) {
        DeviceRow* row = order_[std::size_t(position)];
        const QLayoutItem* item = layout_->itemAt(position);
        if (!item || item->widget() != row) {
            layout_->removeWidget(row);
            layout_->insertWidget(position, row);
            rowsChanged = true;
        }
        if (row->isHidden()) row->show();
    }
    if (!rowsChanged) return;
    updateGeometry();
    // Rows moved under a pointer that stayed put: once the layout has placed them.
    pointerFollower_->followLater();
}

std::vector<DeviceRow*> DeviceList::rows() const
{
    return order_;
}

QSize DeviceList::sizeHint() const
{
    const int rowsHeight = layout_->sizeHint().height();
    return {QScrollArea::sizeHint().width(), std::min(order_.empty() ? 0 : rowsHeight, maximumListHeight)};
}

QSize DeviceList::minimumSizeHint() const
{
    const QSize natural = sizeHint();
    return {natural.width(), std::min(natural.height(), MenuClickableRow::rowHeight)};
}
