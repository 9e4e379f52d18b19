#pragma once
// The application's updater over an update feed (see UpdateFeed.h). Settings, in QSettings:
// "updateFeedURL" (the feed), "updater/automaticChecks", "updater/automaticDownloads".
// Automatic checks run when the updater starts and every 24 hours while enabled; when one
// finds a newer version it is announced once and, with automatic downloads on, saved into the
// Downloads folder. A user-driven check always shows its result.

#include "platform/updates/UpdateDownloader.h"
#include "platform/updates/UpdateFeed.h"
#include "platform/updates/Updater.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

#include <chrono>

class QNetworkReply;

struct UpdateCheckResult {
    enum class Outcome { upToDate, updateAvailable, failed };
    Outcome outcome = Outcome::failed;
    QString currentVersion;
    UpdateItem latest; // the feed's newest version, unless the check failed
    QString error;
};

class FeedUpdater : public Updater {
    Q_OBJECT
public:
    static constexpr std::chrono::hours checkInterval{24};
    static constexpr qint64 maxFeedBytes = 1 << 20;
    static const QString defaultFeedUrl;

    // downloadFolder: where automatic downloads go (the user's Downloads folder).
    explicit FeedUpdater(QString downloadFolder = userDownloadFolder(), QObject* parent = nullptr);
    ~FeedUpdater() override;

    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool enabled) override;
    bool automaticallyDownloadsUpdates() const override;
    void setAutomaticallyDownloadsUpdates(bool enabled) override;
    void checkForUpdates() override;

    // The check at start (when automatic checks are on) and the 24-hour schedule.
    void start();
    bool isScheduled() const { return scheduleTimer_.isActive(); }

    QUrl feedUrl() const;
    static QString currentVersion();
    static QString userDownloadFolder();
    const QString& downloadFolder() const { return downloadFolder_; }

signals:
    void checkFinished(const UpdateCheckResult& result);
    void downloadFinished(const QString& path);
    void downloadFailed(const QString& error);

private:
    enum class Trigger { user, automatic };
    void beginCheck(Trigger trigger);
    void receiveFeed();
    void finishCheck(const UpdateCheckResult& result);
    void handleAutomaticResult(const UpdateCheckResult& result);
    void updateSchedule();

    QString downloadFolder_;
    QNetworkAccessManager network_;
    UpdateDownloader downloader_;
    QTimer scheduleTimer_;
    QPointer<QNetworkReply> feedReply_;
    bool started_ = false;
    bool userWaiting_ = false;
    bool feedTooLarge_ = false;
};

// The dialog that shows the result of a user-driven check.
void showUpdateCheckResult(const UpdateCheckResult& result);
