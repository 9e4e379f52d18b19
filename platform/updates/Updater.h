#pragma once
// A small updater: reads an Atom or RSS feed that names the newest version and its download
// link, checks automatically (at start and every 24 hours) when enabled, downloads into the
// Downloads folder when enabled, and never runs what it downloads.

#include <QObject>
#include <QUrl>

#include <memory>

class UpdaterDelegateBase {
public:
    virtual ~UpdaterDelegateBase() = default;
    virtual bool supportsGentleScheduledUpdateReminders() const { return false; }
};

class Updater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool enabled) = 0;
    // User-driven check: the result (up to date, newer version with link, or the error) is shown.
    // While a check runs, a second one is not started.
    virtual void checkForUpdates() = 0;
    // Whether a check (user-driven or automatic) is under way.
    bool isChecking() const { return checking_; }

signals:
    void automaticallyChecksForUpdatesChanged(bool enabled);
    void automaticallyDownloadsUpdatesChanged(bool enabled);
    void checkingChanged(bool checking);

protected:
    void setChecking(bool checking)
    {
        if (checking_ == checking) return;
        checking_ = checking;
        emit checkingChanged(checking);
    }

private:
    bool checking_ = false;
};

class FeedUpdater;

class UpdaterController : public QObject {
    Q_OBJECT
public:
    UpdaterController(bool startingUpdater, UpdaterDelegateBase* updaterDelegate,
                      UpdaterDelegateBase* userDriverDelegate, QObject* parent = nullptr);
    ~UpdaterController() override;

    Updater& updater() const;
    void startUpdater();

private:
    std::unique_ptr<FeedUpdater> updater_;
};
