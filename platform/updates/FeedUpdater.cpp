#include "platform/updates/FeedUpdater.h"

#include "platform/desktop/Alerts.h"
#include "platform/updates/UpdateRequest.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QSettings>
#include <QStandardPaths>

namespace {

// The updater stands in for an update framework: it reports on standard error under its own
// category, not in the application's log.
Q_LOGGING_CATEGORY(updaterCategory, "tavimor.updater")

const QString feedUrlKey = QStringLiteral("updateFeedURL");
const QString automaticChecksKey = QStringLiteral("updater/automaticChecks");
const QString automaticDownloadsKey = QStringLiteral("updater/automaticDownloads");
// The newest version an automatic check has announced, so that each is announced once.
const QString announcedVersionKey = QStringLiteral("updater/announcedVersion");
constexpr int feedTimeoutMs = 30'000;

} // namespace

const QString FeedUpdater::defaultFeedUrl = QStringLiteral("https://updates.example.com/tavimor/feed.xml");

FeedUpdater::FeedUpdater(QString downloadFolder, QObject* parent)
    : Updater(parent), downloadFolder_(std::move(downloadFolder)), downloader_(network_)
{
    scheduleTimer_.setInterval(checkInterval);
    connect(&scheduleTimer_, &QTimer::timeout, this, [this] { beginCheck(Trigger::automatic); });
    connect(&downloader_, &UpdateDownloader::finished, this, [this](const QString& path, bool fetched) {
        if (fetched) qCInfo(updaterCategory) << "update saved to" << path;
        emit downloadFinished(path);
    });
    connect(&downloader_, &UpdateDownloader::failed, this, [this](const QString& error) {
        qCWarning(updaterCategory) << "update download failed:" << error;
        emit downloadFailed(error);
    });
}

FeedUpdater::~FeedUpdater()
{
    if (!feedReply_) return;
    feedReply_->disconnect(this);
    feedReply_->abort();
    feedReply_->deleteLater();
}

bool FeedUpdater::automaticallyChecksForUpdates() const
{
    return QSettings().value(automaticChecksKey, false).toBool();
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool enabled)
{
    QSettings().setValue(automaticChecksKey, enabled);
    updateSchedule();
    emit automaticallyChecksForUpdatesChanged(enabled);
}

bool FeedUpdater::automaticallyDownloadsUpdates() const
{
    return QSettings().value(automaticDownloadsKey, false).toBool();
}

void FeedUpdater::setAutomaticallyDownloadsUpdates(bool enabled)
{
    QSettings().setValue(automaticDownloadsKey, enabled);
    emit automaticallyDownloadsUpdatesChanged(enabled);
}

QUrl FeedUpdater::feedUrl() const
{
    return QUrl(QSettings().value(feedUrlKey, defaultFeedUrl).toString().trimmed());
}

QString FeedUpdater::currentVersion()
{
    const QString version = QCoreApplication::applicationVersion();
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
    if (automaticallyChecksForUpdates()) QTimer::singleShot(0, this, [this] { beginCheck(Trigger::automatic); });
}

void FeedUpdater::updateSchedule()
{
    if (started_ && automaticallyChecksForUpdates())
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
    if (trigger == Trigger::user) userWaiting_ = true;
    if (feedReply_) return; // the check under way answers this request too
    const QUrl url = feedUrl();
    if (!isAllowedUpdateUrl(url)) {
        UpdateCheckResult result;
        result.currentVersion = currentVersion();
        result.error = tr("The update feed address \"%1\" is not a secure (https) address.").arg(url.toString());
        finishCheck(result);
        return;
    }
    feedTooLarge_ = false;
    feedReply_ = getUpdateResource(network_, url, feedTimeoutMs);
    connect(feedReply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (received <= maxFeedBytes && total <= maxFeedBytes) return;
        feedTooLarge_ = true;
        feedReply_->abort();
    });
    connect(feedReply_, &QNetworkReply::finished, this, &FeedUpdater::receiveFeed);
}

void FeedUpdater::receiveFeed()
{
    QNetworkReply* reply = feedReply_;
    feedReply_.clear();
    reply->disconnect(this);
    reply->deleteLater();

    UpdateCheckResult result;
    result.currentVersion = currentVersion();
    if (feedTooLarge_) {
        result.error = tr("The update feed is larger than %1 bytes.").arg(maxFeedBytes);
    } else if (const QString error = updateRequestError(*reply); !error.isEmpty()) {
        result.error = error;
    } else {
        const FeedParseResult parsed = parseUpdateFeed(reply->readAll(), reply->url());
        if (const auto* error = std::get_if<FeedError>(&parsed)) {
            result.error = error->message;
        } else {
            result.latest = std::get<UpdateItem>(parsed);
            const bool newer = result.latest.version > QVersionNumber::fromString(result.currentVersion);
            result.outcome = newer ? UpdateCheckResult::Outcome::updateAvailable : UpdateCheckResult::Outcome::upToDate;
        }
    }
    finishCheck(result);
}

void FeedUpdater::finishCheck(const UpdateCheckResult& result)
{
    const bool userDriven = userWaiting_;
    userWaiting_ = false;
    emit checkFinished(result);
    if (userDriven)
        showUpdateCheckResult(result);
    else
        handleAutomaticResult(result);
}

void FeedUpdater::handleAutomaticResult(const UpdateCheckResult& result)
{
    if (result.outcome == UpdateCheckResult::Outcome::failed) {
        qCWarning(updaterCategory) << "automatic update check failed:" << result.error;
        return;
    }
    if (result.outcome != UpdateCheckResult::Outcome::updateAvailable) return;
    if (automaticallyDownloadsUpdates() && !downloader_.isBusy()) downloader_.download(result.latest, downloadFolder_);
    QSettings settings;
    if (settings.value(announcedVersionKey).toString() == result.latest.versionText) return;
    settings.setValue(announcedVersionKey, result.latest.versionText);
    showUpdateCheckResult(result);
}

void showUpdateCheckResult(const UpdateCheckResult& result)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("FeedUpdater", text); };
    AlertRequest alert;
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::upToDate:
        alert.messageText = tr("You’re up to date!");
        alert.informativeText =
            tr("Tavimor %1 is currently the newest version available.").arg(result.currentVersion);
        break;
    case UpdateCheckResult::Outcome::updateAvailable:
        alert.messageText = tr("A new version of Tavimor is available!");
        alert.informativeText = tr("Tavimor %1 is now available—you have %2.\n\nDownload it from:\n%3")
                                    .arg(result.latest.versionText, result.currentVersion,
                                         result.latest.downloadUrl.toString());
        break;
    case UpdateCheckResult::Outcome::failed:
        alert.style = AlertStyle::warning;
        alert.messageText = tr("Update Error!");
        alert.informativeText = tr("An error occurred while checking for updates.\n\n%1").arg(result.error);
        break;
    }
    runModalAlert(alert);
}
