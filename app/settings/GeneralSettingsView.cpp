/*
 * Builds the General tab as one column: the disconnected-devices switch, the global shortcut
 * recorder with a line showing grab problems, the update checkboxes, launch at login, log saving
 * and an optional feedback box. Each checkbox and switch writes its value through UserDefaults
 * when toggled, and the update checkboxes also pass it to the updater. The updater's values are
 * copied into those keys before the checkboxes are built, and the checkboxes read their state
 * through QSettings with fallback defaults. The shortcut problem line follows the shortcut
 * service's signal, so a failed grab stays visible. The feedback box, and the divider above it,
 * appear only when the feedback address is not empty.
 */
#include "app/settings/GeneralSettingsView.h"

#include "app/ShortcutService.h"
#include "app/StyledText.h"
#include "app/settings/SemanticLabel.h"
#include "app/settings/ShortcutRecorder.h"
#include "app/settings/ToggleSwitch.h"
#include "app/settings/UpdateCheckButton.h"
#include "platform/desktop/Alerts.h"
#include "platform/desktop/LaunchAtLoginToggle.h"
#include "platform/shortcut/GlobalShortcuts.h"
#include "platform/updates/Updater.h"
#include "store/Log.h"
#include "store/UserDefaults.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>

// These keys are written through UserDefaults and read back through QSettings in the getters
// below.
const QString GeneralSettingsView::showDisconnectedDevicesKey = QStringLiteral("showDisconnectedDevices");
const QString GeneralSettingsView::autoCheckUpdatesKey = QStringLiteral("autoCheckUpdates");
const QString GeneralSettingsView::autoDownloadUpdatesKey = QStringLiteral("autoDownloadUpdates");

namespace {

// A divider with the default spacing above and below.
QWidget* paddedDivider(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    const int padding = holder->style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing);
    // Each side gets at least 4 pixels, even when the style reports less, such as a negative
    // spacing.
    layout->setContentsMargins(0, std::max(padding, 4), 0, std::max(padding, 4));
    layout->addWidget(new Divider(holder));
    return holder;
}

} // namespace

GeneralSettingsServices GeneralSettingsServices::shared()
{
    // The address comes from a build macro. The empty braces leave their members
    // default-constructed.
    return {&GlobalShortcuts::shared(), LaunchAtLogin::forThisApplication(), logFileURL(), {}, {},
            QStringLiteral(TAVIMOR_FEEDBACK_ADDRESS), {}};
}

GeneralSettingsView::GeneralSettingsView(Updater& updater, GeneralSettingsServices services, QWidget* parent)
    : QWidget(parent), updater_(updater), services_(std::move(services)),
      logExporter_(services_.savePanel, services_.reveal)
{
    // This runs before the checkboxes are built, so they start from what the updater reports.
    copyUpdaterSettings();

    auto* column = new QVBoxLayout(this);

    // 1. disconnectedToggleRow
    auto* disconnectedRow = new QHBoxLayout;
    disconnectedRow->addWidget(new QLabel(tr("Show disconnected devices"), this));
    disconnectedRow->addStretch(1);
    disconnectedToggle_ = new ToggleSwitch(this);
    disconnectedToggle_->setAccessibleName(tr("Show disconnected devices"));
    disconnectedToggle_->setChecked(showDisconnectedDevices());
    connect(disconnectedToggle_, &ToggleSwitch::toggled, this,
            [](bool on) { UserDefaults::shared().setValue(showDisconnectedDevicesKey, on); });
    disconnectedRow->addWidget(disconnectedToggle_);
    column->addLayout(disconnectedRow);

    // 2. shortcutRow
    auto* shortcutRow = new QHBoxLayout;
    shortcutRow->addWidget(new QLabel(tr("Open Tavimor shortcut"), this));
    shortcutRow->addStretch(1);
    shortcutRecorder_ =
        new ShortcutRecorder(*services_.shortcuts, QString::fromLatin1(ShortcutService::openMenuBarViewName), this);
    shortcutRow->addWidget(shortcutRecorder_);
    column->addLayout(shortcutRow);
    // A grab that failed (at start-up or after a recording) stays in sight, not only in the log.
    shortcutProblem_ = new SemanticLabel(QString(), SemanticColor::secondary(), this);
    shortcutProblem_->setWordWrap(true);
    shortcutProblem_->setTextFormat(Qt::PlainText);
    column->addWidget(shortcutProblem_);
    const QString shortcutName = QString::fromLatin1(ShortcutService::openMenuBarViewName);
    // The last grab result is shown at once, so a failure from before this view existed still
    // appears.
    showShortcutProblem(services_.shortcuts->lastGrabResult(shortcutName));
    connect(services_.shortcuts, &GlobalShortcuts::shortcutChanged, this,
            [this, shortcutName](const QString& name, const QKeySequence&, ShortcutGrabResult result) {
                // Changes to other shortcuts are ignored.
                if (name == shortcutName) showShortcutProblem(result);
            });

    // 3.
    column->addWidget(paddedDivider(this));

    // 4. updateToggles
    auto* updateToggles = new QVBoxLayout;
    autoCheckToggle_ = new QCheckBox(tr("Automatically check for updates"), this);
    autoCheckToggle_->setChecked(automaticallyChecksForUpdates());
    autoDownloadToggle_ = new QCheckBox(tr("Automatically download updates"), this);
    autoDownloadToggle_->setChecked(automaticallyDownloadsUpdates());
    // Automatic download is editable only while automatic checking is on; the check toggle's
    // handler keeps the same rule.
    autoDownloadToggle_->setEnabled(automaticallyChecksForUpdates());
    // Turning checking off disables the download box but leaves it checked and does not change the
    // download setting.
    connect(autoCheckToggle_, &QCheckBox::toggled, this, [this](bool on) {
        UserDefaults::shared().setValue(autoCheckUpdatesKey, on);
        autoDownloadToggle_->setEnabled(on);
        applyAutoCheck(on);
    });
    connect(autoDownloadToggle_, &QCheckBox::toggled, this, [this](bool on) {
        UserDefaults::shared().setValue(autoDownloadUpdatesKey, on);
        applyAutoDownload(on);
    });
    updateToggles->addWidget(autoCheckToggle_);
    updateToggles->addWidget(autoDownloadToggle_);
    column->addLayout(updateToggles);

    // 5. the only child that does not fill the width
    checkForUpdatesButton_ = new UpdateCheckButton(tr("Check for Updates Now"), updater_, this);
    column->addWidget(checkForUpdatesButton_, 0, Qt::AlignHCenter);

    // 6.
    column->addWidget(paddedDivider(this));

    // 7.
    auto* launchRow = new QHBoxLayout;
    launchAtLoginToggle_ = new LaunchAtLoginToggle(services_.launchAtLogin, this);
    launchRow->addWidget(launchAtLoginToggle_);
    launchRow->addStretch(1);
    column->addLayout(launchRow);

    // 8.
    column->addWidget(paddedDivider(this));

    // 9. logsRow
    auto* logsRow = new QHBoxLayout;
    logsRow->addWidget(new QLabel(tr("Logs for troubleshooting"), this));
    logsRow->addStretch(1);
    saveLogsButton_ = new QPushButton(tr("Save Logs..."), this);
    connect(saveLogsButton_, &QPushButton::clicked, this, &GeneralSettingsView::saveLogsAction);
    logsRow->addWidget(saveLogsButton_);
    column->addLayout(logsRow);

    // 10. and 11. feedbackBox: only when the build names an address to write to.
    if (!services_.feedbackAddress.isEmpty()) {
        column->addWidget(paddedDivider(this));
        column->addWidget(makeFeedbackBox(services_.feedbackAddress));
    }
    column->addStretch(1);
}

QWidget* GeneralSettingsView::makeFeedbackBox(const QString& address)
{
    auto* feedbackBox = new FeedbackBox(this);
    auto* feedback = new QVBoxLayout(feedbackBox);
    feedback->setSpacing(8);
    feedback->addWidget(new QLabel(tr("Feedback"), feedbackBox));
    // The link target is percent-encoded and then HTML-escaped, and the shown address is
    // HTML-escaped too, so neither can break the anchor markup.
    const QString link = QStringLiteral("<a href=\"%1\">%2</a>")
                             .arg(feedbackMailUrl(address).toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                  address.toHtmlEscaped());
    feedbackNote_ = new SemanticLabel(
        tr("Reach out at %1 if you have feedback or want to request a feature").arg(link), SemanticColor::secondary(),
        feedbackBox);
    feedbackNote_->setTextFormat(Qt::RichText);
    feedbackNote_->setWordWrap(true);
    feedbackNote_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // Clicked links arrive as strings and are parsed in StrictMode before they are opened.
    connect(feedbackNote_, &QLabel::linkActivated, this,
            [this](const QString& link) { openFeedbackLink(QUrl(link, QUrl::StrictMode)); });
    feedback->addWidget(feedbackNote_);
    return feedbackBox;
}

bool GeneralSettingsView::showDisconnectedDevices() const
{
    // Disconnected devices are hidden when the key is unset; automatic checking defaults to on and
    // automatic download to off.
    return QSettings().value(showDisconnectedDevicesKey, false).toBool();
}

bool GeneralSettingsView::automaticallyChecksForUpdates() const
{
    return QSettings().value(autoCheckUpdatesKey, true).toBool();
}

bool GeneralSettingsView::automaticallyDownloadsUpdates() const
{
    return QSettings().value(autoDownloadUpdatesKey, false).toBool();
}

void GeneralSettingsView::copyUpdaterSettings()
{
    // At start-up the updater's current values take precedence over anything stored earlier.
    UserDefaults::shared().setValue(autoCheckUpdatesKey, updater_.automaticallyChecksForUpdates());
    UserDefaults::shared().setValue(autoDownloadUpdatesKey, updater_.automaticallyDownloadsUpdates());
}

void GeneralSettingsView::applyAutoCheck(bool enabled)
{
    updater_.setAutomaticallyChecksForUpdates(enabled);
}

void GeneralSettingsView::applyAutoDownload(bool enabled)
{
    updater_.setAutomaticallyDownloadsUpdates(enabled);
}

void GeneralSettingsView::saveLogsAction()
{
    logExporter_.saveLogs(services_.logFile);
}

void GeneralSettingsView::openFeedbackLink(const QUrl& link)
{
    // An opener supplied in the services is used when present; otherwise openMailLink is.
    const MailLinkOpener& open = services_.openMail ? services_.openMail : MailLinkOpener(openMailLink);
    // If no mail program opens, an alert shows the address so the user can write to it by hand.
    if (open(link)) return;
    AlertRequest alert;
    alert.messageText = tr("Feedback");
    alert.informativeText =
        tr("No mail program could be opened. Write your feedback to:\n%1").arg(services_.feedbackAddress);
    runModalAlert(alert);
}

void GeneralSettingsView::showShortcutProblem(ShortcutGrabResult result)
{
    // The current key sequence, in the platform's own notation, is read fresh for each message.
    const QString shortcut = services_.shortcuts->shortcut(QString::fromLatin1(ShortcutService::openMenuBarViewName))
                                 .toString(QKeySequence::NativeText);
    switch (result) {
    case ShortcutGrabResult::heldByAnotherProgram:
        shortcutProblem_->setText(tr("Another program uses %1, so it does not open Tavimor.").arg(shortcut));
        break;
    case ShortcutGrabResult::unsupportedKey:
        shortcutProblem_->setText(tr("%1 cannot be used as a global shortcut here.").arg(shortcut));
        break;
    case ShortcutGrabResult::grabbed:
    // A successful grab and an unavailable service both leave no message.
    case ShortcutGrabResult::unavailable:
        shortcutProblem_->clear();
        break;
    }
    // The label is hidden whenever it is empty, so no blank row takes space in the column.
    shortcutProblem_->setVisible(!shortcutProblem_->text().isEmpty());
}

QUrl GeneralSettingsView::feedbackMailUrl(const QString& address)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // Decoded mode: "?", "#" or "&" in the address are encoded, so they cannot add to the link.
    url.setPath(address, QUrl::DecodedMode);
    // The subject is fixed, and its space is already written as %20.
    url.setQuery(QStringLiteral("subject=Tavimor%20feedback"));
    return url;
}

// Fills a rounded rectangle (radius 8) with the primary colour at 0.05, resolved against the
// palette, and draws no outline.
void FeedbackBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SemanticColor::primary(0.05).resolved(palette()));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}
