#pragma once
// Downloads an update into a folder under a safe file name. It never runs, opens or unpacks
// what it fetched, never replaces a file that is already there, and leaves nothing behind
// when the transfer fails. The data goes to the file as it arrives, through a small buffer,
// so a server that sends without end costs disk up to the limit and no memory.

#include "platform/updates/UpdateFeed.h"
#include "platform/updates/UpdateRequest.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

class UpdateDownloader : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxDownloadBytes = qint64(1) << 30;
    static constexpr TransferLimits defaultLimits{60'000, 15 * 60'000, maxDownloadBytes};

    explicit UpdateDownloader(QNetworkAccessManager& network, QObject* parent = nullptr);

    void setLimits(const TransferLimits& limits) { limits_ = limits; }
    ~UpdateDownloader() override;

    bool isBusy() const { return !reply_.isNull(); }
    // Ends with finished (also at once when a file of that name is already there) or failed.
    void download(const UpdateItem& item, const QString& folder);

signals:
    // fetched: false when a file of that name was already there (and was left alone).
    void finished(const QString& path, bool fetched);
    void failed(const QString& error);

private:
    void receive();
    bool write(const QByteArray& chunk);
    void complete();
    void fail(const QString& error);

    QNetworkAccessManager& network_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QSaveFile> file_;
    QString error_;
    qint64 written_ = 0;
    TransferLimits limits_ = defaultLimits;
};
