#include "app/settings/DeviceSettingsView.h"

#include "app/SymbolView.h"
#include "app/settings/SegmentedControl.h"
#include "app/settings/SemanticLabel.h"
#include "engine/AudioDeviceManager.h"
#include "platform/desktop/Alerts.h"
#include "store/Log.h"
#include "store/RealmService.h"
#include "store/RealmUtils.h"
#include "store/WriteQueue.h"

#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QStyle>
#include <QVBoxLayout>

namespace {
constexpr int frameRadius = 6;
} // namespace

DeviceSettingsServices DeviceSettingsServices::shared()
{
    DeviceSettingsServices services;
    services.realm = &RealmService::shared().realm();
    services.updateSelectedDevices = [] { AudioDeviceManager::shared().updateSelectedDevices(); };
    services.forgetDevices = [](const QStringList& uids) { return AudioDeviceManager::shared().forgetDevices(uids); };
    return services;
}

DeviceSettingsView::DeviceSettingsView(DeviceSettingsServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), audioDevices_(*services_.realm)
{
    auto* layout = new QVBoxLayout(this);
    const int defaultSpacing = style()->pixelMetric(QStyle::PM_LayoutTopMargin);
    layout->setContentsMargins(12, defaultSpacing, 12, defaultSpacing);
    layout->setSpacing(20);

    // priorityHint
    auto* hint = new QHBoxLayout;
    // Its own spacing: a nested layout would take the column's 20.
    hint->setSpacing(std::max(style()->layoutSpacing(QSizePolicy::Label, QSizePolicy::Label, Qt::Horizontal), 6));
    hint->addWidget(new SymbolView(QStringLiteral("info.circle"), 16, SemanticColor::secondary(), QMargins(0, 0, 8, 0),
                                   this),
                    0, Qt::AlignVCenter);
    auto* hintText = new SemanticLabel(
        tr("Re-arrange devices to set their priority.\nThe device with the highest priority will be selected by default."),
        SemanticColor::secondary(), this);
    hintText->setWordWrap(true);
    hint->addWidget(hintText, 1);
    layout->addLayout(hint);

    picker_ = new SegmentedControl({tr("Output"), tr("Input")}, this);
    connect(picker_, &SegmentedControl::selectedIndexChanged, this, [this](int index) { setSelectedTab(index); });
    // The default inset on both sides. (A picker with an empty label is shifted back by the
    // gap that label leaves; this control has no label, so there is no gap to take back.)
    auto* pickerRow = new QHBoxLayout;
    pickerRow->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 0,
                                  style()->pixelMetric(QStyle::PM_LayoutRightMargin), 0);
    pickerRow->addWidget(picker_);
    layout->addLayout(pickerRow);

    // deviceTable
    const NSTableDeviceList description{sortedDevices(), selectedTab_, {}, {}};
    coordinator_ = description.makeCoordinator(services_.forgetDevices);
    table_ = description.makeNSView(*coordinator_);
    table_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(new RoundedTableFrame(table_, this), 0, Qt::AlignTop);
    layout->addStretch(1);

    connect(services_.realm, &Realm::didChange, this, &DeviceSettingsView::render);
    // A change waiting for a held database is shown from the moment it is made.
    connect(&services_.realm->writeQueue(), &WriteQueue::pendingChangesChanged, this, &DeviceSettingsView::render);
    render();
}

DeviceSettingsView::~DeviceSettingsView() = default;

void DeviceSettingsView::setSelectedTab(std::int64_t tab)
{
    selectedTab_ = tab;
    picker_->setSelectedIndex(tab == 1 ? 1 : 0);
    render();
}

void DeviceSettingsView::render()
{
    NSTableDeviceList description;
    description.devices = sortedDevices();
    description.selectedTab = selectedTab_;
    description.onMove = [this](const QStringList& uids) { moveDevices(uids); };
    description.onToggleVisibility = [this](const QString& uid, bool visible) { setDeviceVisibility(uid, visible); };
    description.updateNSView(*coordinator_);
}

std::vector<AudioDevice> DeviceSettingsView::sortedDevices() const
{
    const bool input = showsInput();
    std::vector<AudioDevice> devices = services_.realm->writeQueue().withPendingChanges(audioDevices_.toVector());
    std::erase_if(devices, [input](const AudioDevice& d) { return !(input ? d.hasInput : d.hasOutput); });
    const auto priority = input ? &AudioDevice::inputPriority : &AudioDevice::outputPriority;
    std::stable_sort(devices.begin(), devices.end(),
                     [priority](const AudioDevice& a, const AudioDevice& b) { return a.*priority < b.*priority; });
    return devices;
}

std::optional<AudioDevice> DeviceSettingsView::listedDevice(const QString& uid) const
{
    for (AudioDevice& device : sortedDevices())
        if (device.uid == uid) return std::move(device);
    return std::nullopt;
}

void DeviceSettingsView::moveDevices(const QStringList& uids)
{
    const QString direction = showsInput() ? QStringLiteral("input") : QStringLiteral("output");
    const auto priority = showsInput() ? &AudioDevice::inputPriority : &AudioDevice::outputPriority;
    // The rows as they stand, read once for the log and for the writes.
    QHash<QString, AudioDevice> rows;
    for (AudioDevice& device : sortedDevices()) rows.insert(device.uid, std::move(device));
    QStringList lines;
    for (qsizetype k = 0; k < uids.size(); ++k)
        if (const auto row = rows.constFind(uids[k]); row != rows.constEnd())
            lines << RealmUtils::priorityChangeLine(std::size_t(k), *row, priority);
    log(QStringLiteral("Updating ") + direction + QStringLiteral(" device priorities from settings view:\n") +
        lines.join(QLatin1Char('\n')));
    // A failed reorder leaves the stored order as it was, and the table shows that order; one
    // held by another program is shown at once and written once the database is free. One
    // reselection follows the writes, however many wait.
    WriteQueue& queue = services_.realm->writeQueue();
    queue.write(WriteQueue::UserWrite{
        .change = UserChange::order(showsInput(), uids),
        .written = {},
        // Say it, or the user's drag would simply be undone.
        .failed =
            [direction](const RealmError& error, bool) {
                log(QStringLiteral("⚠️ ERROR - failed to save the new ") + direction + QStringLiteral(" device order: ") +
                    error.localizedDescription());
                AlertRequest alert;
                alert.style = AlertStyle::warning;
                alert.messageText = tr("The new device order could not be saved");
                alert.informativeText = tr("%1\n\nThe list shows the order that is stored.").arg(error.localizedDescription());
                runModalAlert(alert);
            },
    });
    queue.afterDrain(services_.updateSelectedDevices);
}

void DeviceSettingsView::setDeviceVisibility(const QString& uid, bool visible)
{
    if (!listedDevice(uid)) return;
    // Visibility only decides what the menu-bar lists show. One held by another program is
    // shown at once and written once the database is free; a failed one is logged, told once
    // per run of failures, and the switch shows what is stored again (the queue's signal renders).
    WriteQueue& queue = services_.realm->writeQueue();
    const QString direction = showsInput() ? QStringLiteral("input") : QStringLiteral("output");
    queue.write(WriteQueue::UserWrite{
        .change = UserChange::visibility(showsInput(), uid, visible),
        .written = {},
        .failed =
            [&queue, uid, direction](const RealmError& error, bool startsStreak) {
                log(QStringLiteral("⚠️ ERROR - failed to save the ") + direction + QStringLiteral(" visibility of device ") +
                    escapedForLog(uid) + QStringLiteral(": ") + error.localizedDescription());
                if (startsStreak)
                    queue.tellUser(tr("The device's visibility could not be saved"),
                                   tr("%1\n\nThe list shows what is stored.").arg(error.localizedDescription()));
            },
    });
}

// ---- RoundedTableFrame ------------------------------------------------------------------------------

RoundedTableFrame::RoundedTableFrame(QWidget* content, QWidget* parent) : QWidget(parent), content_(content)
{
    auto* layout = new QVBoxLayout(this);
    // The line runs just outside the table, so the table never covers it.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RoundedTableFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    QPainterPath path;
    path.addRoundedRect(QRectF(content_->rect()), frameRadius - 1, frameRadius - 1);
    content_->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void RoundedTableFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(SemanticColor::primary(0.2).resolved(palette()), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), frameRadius, frameRadius);
}
