#pragma once
// The application's updater over an update feed (see UpdateFeed.h). The feed's address is a
// build setting (TAVIMOR_UPDATE_FEED_URL); a build without one contacts nothing and says so
// when asked to check. Settings, in QSettings: "updater/automaticChecks",
// "updater/automaticDownloads". Automatic checks run when the updater starts and every 24
// hours while enabled; a newer version is announced once: with automatic downloads on, once
// it has been saved into the Downloads folder (naming the file), else with its link; each
// version is downloaded once. A user-driven check always shows its result.

#include "platform/desktop/FileManagerReveal.h"
#include "platform/updates/UpdateDownloader.h"
#include "platform/updates/UpdateFeed.h"
#include "platform/updates/UpdateRequest.h"
#include "platform/updates/Updater.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

struct UpdateCheckResult {
    enum class Outcome { upToDate, updateAvailable, failed, notConfigured };
    Outcome outcome = Outcome::failed;
    QString currentVersion;
    UpdateItem latest; // the feed's newest version, when one was found
    QString error;
};

class FeedUpdater : public Updater {
    Q_OBJECT
public:
    static constexpr std::chrono::hours checkInterval{24};
    static constexpr qint64 maxFeedBytes = 1 << 20;
    static constexpr TransferLimits defaultFeedLimits{30'000, 60'000, maxFeedBytes};

    // feedUrl: where the feed is (empty: updates are not set up); downloadFolder: where
    // automatic downloads go.
    explicit FeedUpdater(QUrl feedUrl = buildFeedUrl(), QString downloadFolder = userDownloadFolder(),
                         QObject* parent = nullptr);
    ~FeedUpdater() override;

    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool enabled) override;
    bool automaticallyDownloadsUpdates() const override;
    void setAutomaticallyDownloadsUpdates(bool enabled) override;
    void checkForUpdates() override;

    // The check at start (when automatic checks are on) and the 24-hour schedule.
    void start();
    bool isScheduled() const { return scheduleTimer_.isActive(); }
    bool isConfigured() const { return !feedUrl_.isEmpty(); }

    const QUrl& feedUrl() const { return feedUrl_; }
    // The feed address this build was made with (empty when none).
    static QUrl buildFeedUrl();
    static QString currentVersion();
    static QString userDownloadFolder();
    const QString& downloadFolder() const { return downloadFolder_; }
    bool isDownloading() const { return downloader_.isBusy(); }

    // Tests shorten the limits; the defaults suit real servers.
    void setFeedLimits(const TransferLimits& limits) { feedLimits_ = limits; }
    void setDownloadLimits(const TransferLimits& limits) { downloader_.setLimits(limits); }
    // How a saved download is shown when the user asks (the file manager by default).
    void setFileRevealer(FileRevealer reveal) { reveal_ = std::move(reveal); }

signals:
    void checkFinished(const UpdateCheckResult& result);
    void downloadFinished(const QString& path);
    void downloadFailed(const QString& error);

private:
    enum class Trigger { user, automatic };
    void beginCheck(Trigger trigger);
    void receiveFeedData();
    void receiveFeed();
    void finishCheck(const UpdateCheckResult& result);
    void handleAutomaticResult(const UpdateCheckResult& result);
    // True once per version: the version is then remembered as announced.
    bool takeAnnouncement(const UpdateItem& item);
    void announceDownload(const UpdateItem& item, const QString& path);
    void announceFailedDownload(const UpdateItem& item, const QString& error);
    void updateSchedule();

    QUrl feedUrl_;
    QString downloadFolder_;
    QNetworkAccessManager network_;
    UpdateDownloader downloader_;
    TransferLimits feedLimits_ = defaultFeedLimits;
    FileRevealer reveal_ = revealInFileManager;
    QTimer scheduleTimer_;
    QPointer<UpdateTransfer> feedTransfer_;
    QByteArray feedBytes_;
    UpdateItem downloading_; // the version the automatic download is fetching
    bool started_ = false;
    bool userWaiting_ = false;
};

// The dialog that shows the result of a check.
void showUpdateCheckResult(const UpdateCheckResult& result);
