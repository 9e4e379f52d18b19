/*
 * Runs update checks against a feed and acts on each outcome. beginCheck checks the address and
 * starts one UpdateTransfer; receiveFeedData gathers its bytes under a size cap; receiveFeed
 * parses the body and compares the newest entry with the running version; finishCheck routes the
 * result. A check the user asked for always ends in showUpdateCheckResult's dialog. An automatic
 * check either hands a newer version to the UpdateDownloader or announces it, and otherwise ends
 * quietly. Settings remember the last version announced and the last downloaded, and the 24-hour
 * timer runs only after start(), while a feed is set and automatic checks are on.
 */
#include "platform/updates/FeedUpdater.h"

#include "platform/desktop/Alerts.h"
#include "platform/desktop/FileManagerReveal.h"
#include "store/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>

namespace {

// The updater stands in for an update framework: it reports on standard error under its own
// category, not in the application's log.
Q_LOGGING_CATEGORY(updaterCategory, "tavimor.updater")

const QString automaticChecksKey = QStringLiteral("updater/automaticChecks");
const QString automaticDownloadsKey = QStringLiteral("updater/automaticDownloads");
// The newest version an automatic check has announced, so that each is announced once.
const QString announcedVersionKey = QStringLiteral("updater/announcedVersion");
// The newest version an automatic download has saved, so that each is saved once.
const QString downloadedVersionKey = QStringLiteral("updater/downloadedVersion");

QString tr(const char* text)
{
    return QCoreApplication::translate("FeedUpdater", text);
}

QString newVersionHeadline()
{
    return tr("A new version of Tavimor is available!");
}

// Where the user can fetch the version, or why no link is offered: a link the downloader
// would refuse is not handed to the user either.
QString downloadLinkText(const UpdateItem& item)
{
    if (isAllowedUpdateUrl(item.downloadUrl)) return tr("Download it from:\n%1").arg(item.downloadUrl.toString());
    return tr("The update feed does not name a secure (https) download address, so no download is offered.");
}

} // namespace

// network_ is declared before downloader_, so it is built first and the downloader can hold a
// reference to it.
FeedUpdater::FeedUpdater(QUrl feedUrl, QString downloadFolder, QObject* parent)
    : Updater(parent), feedUrl_(std::move(feedUrl)), downloadFolder_(std::move(downloadFolder)), downloader_(network_)
{
    scheduleTimer_.setInterval(checkInterval);
    connect(&scheduleTimer_, &QTimer::timeout, this, [this] { beginCheck(Trigger::automatic); });
    connect(&downloader_, &UpdateDownloader::finished, this, [this](const QString& path) {
        qCInfo(updaterCategory) << "update saved to" << path;
        // Recorded before the announcement, so a check that runs while the alert's nested loop is
        // open already sees this version as saved and does not fetch it again.
        UserDefaults::shared().setValue(downloadedVersionKey, downloading_.versionText);
        emit downloadFinished(path);
        announceDownload(downloading_, path);
    });
    connect(&downloader_, &UpdateDownloader::failed, this, [this](const QString& error) {
        qCWarning(updaterCategory) << "update download failed:" << error;
        emit downloadFailed(error);
        announceFailedDownload(downloading_, error);
    });
}

// The feed transfer is a child of this object and outlives this body; disconnecting keeps its
// signals from reaching the slots of an updater that is being destroyed.
FeedUpdater::~FeedUpdater()
{
    if (feedTransfer_) feedTransfer_->disconnect(this);
}

bool FeedUpdater::automaticallyChecksForUpdates() const
{
    return QSettings().value(automaticChecksKey, false).toBool();
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool enabled)
{
    UserDefaults::shared().setValue(automaticChecksKey, enabled);
    // The schedule is updated before the signal, so a listener already sees isScheduled() match
    // the new setting.
    updateSchedule();
    emit automaticallyChecksForUpdatesChanged(enabled);
}

bool FeedUpdater::automaticallyDownloadsUpdates() const
{
    return QSettings().value(automaticDownloadsKey, false).toBool();
}

void FeedUpdater::setAutomaticallyDownloadsUpdates(bool enabled)
{
    UserDefaults::shared().setValue(automaticDownloadsKey, enabled);
    emit automaticallyDownloadsUpdatesChanged(enabled);
}

QUrl FeedUpdater::buildFeedUrl()
{
    // Trimmed, so a build setting of only spaces still gives an empty address and isConfigured()
    // is false.
    return QUrl(QStringLiteral(TAVIMOR_UPDATE_FEED_URL).trimmed());
}

QString FeedUpdater::currentVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    // Falls back to the compile-time TAVIMOR_VERSION when the application has not set its version.
    return version.isEmpty() ? QStringLiteral(TAVIMOR_VERSION) : version;
}

QString FeedUpdater::userDownloadFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

void FeedUpdater::start()
{
    started_ = true;
    updateSchedule();
    // Deferred to the event loop rather than run here, so a slot connected to checkFinished after
    // start() still receives the first result; isScheduled() is true only when a feed is set and
    // automatic checks are on.
    if (isScheduled()) QTimer::singleShot(0, this, [this] { beginCheck(Trigger::automatic); });
}

void FeedUpdater::updateSchedule()
{
    // Without a feed there is nothing to check, so nothing is ever contacted.
    if (started_ && isConfigured() && automaticallyChecksForUpdates())
        scheduleTimer_.start();
    else
        scheduleTimer_.stop();
}

void FeedUpdater::checkForUpdates()
{
    beginCheck(Trigger::user);
}

void FeedUpdater::beginCheck(Trigger trigger)
{
    // Set before the busy test: a user request during an automatic check marks that check as
    // user-driven, so its result is shown in the dialog instead of being handled quietly.
    if (trigger == Trigger::user) userWaiting_ = true;
    if (feedTransfer_) return; // one check at a time: the one under way answers this request too
    // The early exits below keep the default outcome, failed, unless they set another: no feed
    // gives notConfigured, and a feed that is not https gives failed with an error text.
    UpdateCheckResult result;
    result.currentVersion = currentVersion();
    if (!isConfigured()) {
        result.outcome = UpdateCheckResult::Outcome::notConfigured;
        finishCheck(result);
        return;
    }
    if (!isAllowedUpdateUrl(feedUrl_)) {
        result.error = tr("The update feed address \"%1\" is not a secure (https) address.").arg(feedUrl_.toString());
        finishCheck(result);
        return;
    }
    feedBytes_.clear();
    setChecking(true);
    // The transfer is parented to this updater; a non-null feedTransfer_ is what marks a check as
    // under way until receiveFeed clears it.
    feedTransfer_ = new UpdateTransfer(network_, feedUrl_, feedLimits_, this);
    connect(feedTransfer_, &UpdateTransfer::readyRead, this, &FeedUpdater::receiveFeedData);
    connect(feedTransfer_, &UpdateTransfer::finished, this, &FeedUpdater::receiveFeed);
}

void FeedUpdater::receiveFeedData()
{
    // After abortAsTooLarge the transfer is no longer running, so late readyRead signals add
    // nothing. With a 1 MiB cap, chunks of 600 KiB and 500 KiB reach 1100 KiB and abort the
    // transfer.
    if (!feedTransfer_ || !feedTransfer_->isRunning()) return;
    feedBytes_ += feedTransfer_->readAll();
    if (feedBytes_.size() > feedLimits_.maxBytes) feedTransfer_->abortAsTooLarge();
}

void FeedUpdater::receiveFeed()
{
    // Gone once control is back in this event loop: the alerts below may run nested loops.
    UpdateTransfer* transfer = feedTransfer_;
    // Clearing the pointer first lets a check requested while one of the alerts below is open
    // start a new transfer instead of returning early in beginCheck.
    feedTransfer_.clear();
    transfer->disconnect(this);
    transfer->deleteLater();

    UpdateCheckResult result;
    result.currentVersion = currentVersion();
    if (const QString& error = transfer->error(); !error.isEmpty()) {
        result.error = error;
    } else {
        // The bytes still unread at the end are added here, so the cap is tested again on the
        // whole body.
        feedBytes_ += transfer->readAll();
        const QByteArray feed = std::exchange(feedBytes_, {});
        if (feed.size() > feedLimits_.maxBytes) {
            result.error = tr("The update feed is larger than %1 bytes.").arg(feedLimits_.maxBytes);
        } else if (const FeedParseResult parsed = parseUpdateFeed(feed, transfer->url());
                   const auto* error = std::get_if<FeedError>(&parsed)) {
            result.error = error->message;
        } else {
            result.latest = std::get<UpdateItem>(parsed);
            // QVersionNumber compares numerically, segment by segment: 1.10 is newer than 1.9. A
            // feed version equal to or older than the running one gives upToDate.
            const bool newer = result.latest.version > QVersionNumber::fromString(result.currentVersion);
            result.outcome = newer ? UpdateCheckResult::Outcome::updateAvailable : UpdateCheckResult::Outcome::upToDate;
        }
    }
    feedBytes_.clear();
    finishCheck(result);
}

void FeedUpdater::finishCheck(const UpdateCheckResult& result)
{
    // The flag is read and cleared before any signal or dialog, so a check started from a
    // checkFinished slot or from a dialog's nested loop begins with its own flag.
    const bool userDriven = userWaiting_;
    userWaiting_ = false;
    setChecking(false);
    emit checkFinished(result);
    if (userDriven)
        showUpdateCheckResult(result);
    else
        handleAutomaticResult(result);
}

void FeedUpdater::handleAutomaticResult(const UpdateCheckResult& result)
{
    // Automatic failures go only to the log, and notConfigured and upToDate end quietly.
    if (result.outcome == UpdateCheckResult::Outcome::failed) {
        qCWarning(updaterCategory) << "automatic update check failed:" << result.error;
        return;
    }
    if (result.outcome != UpdateCheckResult::Outcome::updateAvailable) return;
    if (automaticallyDownloadsUpdates()) {
        // A version is saved once: a later check neither fetches it again nor takes the
        // file that is there (the user may have moved, opened or replaced it).
        if (QSettings().value(downloadedVersionKey).toString() == result.latest.versionText) return;
        // Announced once the download has ended, naming the file or the failure.
        if (!downloader_.isBusy()) {
            // The downloader's finished and failed handlers announce and record downloading_.
            // While a download is busy, a newer result is neither fetched nor announced now; a
            // later check tries it again.
            downloading_ = result.latest;
            downloader_.download(result.latest, downloadFolder_);
        }
        return;
    }
    // Without automatic downloads, the dialog offers the link, once per version.
    if (takeAnnouncement(result.latest)) showUpdateCheckResult(result);
}

bool FeedUpdater::takeAnnouncement(const UpdateItem& item)
{
    // Version texts are compared exactly, so "1.2" and "1.2.0" count as different versions and
    // each would be announced.
    if (QSettings().value(announcedVersionKey).toString() == item.versionText) return false;
    UserDefaults::shared().setValue(announcedVersionKey, item.versionText);
    return true;
}

void FeedUpdater::announceDownload(const UpdateItem& item, const QString& path)
{
    if (!takeAnnouncement(item)) return;
    const QFileInfo file(path);
    AlertRequest alert;
    alert.messageText = newVersionHeadline();
    alert.informativeText = tr("Tavimor %1 has been downloaded—you have %2.\n\nIt is saved as \"%3\" in %4.")
                                .arg(item.versionText, currentVersion(), file.fileName(),
                                     QDir::toNativeSeparators(file.absolutePath()));
    alert.buttons = {tr("OK"), tr("Show in File Manager")};
    alert.cancelButton = 0;
    // Only index 1, "Show in File Manager", goes on to reveal the file.
    if (runModalAlert(alert) != 1) return;
    // The path is captured by value, so this fallback alert stays usable if the revealer calls it
    // after this method has returned.
    const auto notShown = [path] {
        AlertRequest where;
        where.style = AlertStyle::warning;
        where.messageText = tr("The file manager could not be opened");
        where.informativeText = tr("The update is saved as:\n%1").arg(QDir::toNativeSeparators(path));
        runModalAlert(where);
    };
    reveal_(path, notShown);
}

void FeedUpdater::announceFailedDownload(const UpdateItem& item, const QString& error)
{
    // This takes the same per-version announcement as a successful download, so one version
    // produces at most one of these two alerts.
    if (!takeAnnouncement(item)) return;
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.messageText = newVersionHeadline();
    alert.informativeText = tr("Tavimor %1 is now available—you have %2.\n\nIt could not be downloaded: %3\n\n%4")
                                .arg(item.versionText, currentVersion(), error, downloadLinkText(item));
    runModalAlert(alert);
}

// Needs no updater state, only the result. Each of the four outcomes sets its own headline and
// text.
void showUpdateCheckResult(const UpdateCheckResult& result)
{
    AlertRequest alert;
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::upToDate:
        alert.messageText = tr("You’re up to date!");
        alert.informativeText =
            tr("Tavimor %1 is currently the newest version available.").arg(result.currentVersion);
        break;
    case UpdateCheckResult::Outcome::updateAvailable:
        alert.messageText = newVersionHeadline();
        alert.informativeText = tr("Tavimor %1 is now available—you have %2.\n\n%3")
                                    .arg(result.latest.versionText, result.currentVersion, downloadLinkText(result.latest));
        break;
    case UpdateCheckResult::Outcome::notConfigured:
        alert.messageText = tr("Updates are not set up for this build");
        alert.informativeText = tr("This build of Tavimor was made without an update feed, so it cannot check for "
                                   "new versions. Updates come from wherever you got Tavimor.");
        break;
    case UpdateCheckResult::Outcome::failed:
        alert.style = AlertStyle::warning;
        alert.messageText = tr("Update Error!");
        alert.informativeText = tr("An error occurred while checking for updates.\n\n%1").arg(result.error);
        break;
    }
    runModalAlert(alert);
}
