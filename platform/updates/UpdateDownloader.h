#pragma once
// Downloads an update into a folder under a safe file name. It never runs, opens or unpacks
// what it fetched, never replaces or reuses a file that is already there (a taken name gets a
// number: "name (1).ext"), and leaves nothing behind when the transfer fails. The data goes
// to a part file as it arrives, through a small buffer, so a server that sends without end
// costs disk up to the limit and no memory; only a complete answer takes the final name.

#include "platform/updates/PartialDownloadFile.h"
#include "platform/updates/UpdateFeed.h"
#include "platform/updates/UpdateRequest.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QNetworkAccessManager;

class UpdateDownloader : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxDownloadBytes = qint64(1) << 30;
    static constexpr TransferLimits defaultLimits{60'000, 15 * 60'000, maxDownloadBytes};

    explicit UpdateDownloader(QNetworkAccessManager& network, QObject* parent = nullptr);
    ~UpdateDownloader() override;

    void setLimits(const TransferLimits& limits) { limits_ = limits; }
    bool isBusy() const { return transfer_ && transfer_->isRunning(); }
    // Ends with finished or failed, never both.
    void download(const UpdateItem& item, const QString& folder);

signals:
    void finished(const QString& path);
    void failed(const QString& error);

private:
    void receive();
    // Writes what has arrived; false, with error_ set, once the download cannot go on.
    bool take();
    void complete();
    void fail(QString error); // by value: it may name the file that goes

    QNetworkAccessManager& network_;
    QPointer<UpdateTransfer> transfer_;
    std::unique_ptr<PartialDownloadFile> file_;
    QString error_;
    qint64 written_ = 0;
    TransferLimits limits_ = defaultLimits;
};
