/*
 * Streams one update into a PartialDownloadFile. download checks the address and opens the part
 * file, receive writes each chunk through take, and complete writes the rest, then either keeps
 * the file under its final name or drops it. Any error, whether from the size cap, the disk or the
 * transfer, ends in fail, which removes the part file and emits failed.
 */
#include "platform/updates/UpdateDownloader.h"

UpdateDownloader::UpdateDownloader(QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), network_(network)
{
}

UpdateDownloader::~UpdateDownloader()
{
    if (transfer_) transfer_->disconnect(this);
}

void UpdateDownloader::download(const UpdateItem& item, const QString& folder)
{
    // A busy downloader ignores the call and emits nothing.
    if (isBusy()) return;
    if (!isAllowedUpdateUrl(item.downloadUrl)) {
        emit failed(tr("The download address %1 is not a secure (https) address.").arg(item.downloadUrl.toString()));
        return;
    }
    file_ = std::make_unique<PartialDownloadFile>(folder, safeDownloadFileName(item.downloadUrl, item.versionText));
    if (!file_->open()) {
        fail(file_->errorString());
        return;
    }
    error_.clear();
    written_ = 0;
    if (transfer_) transfer_->deleteLater();
    transfer_ = new UpdateTransfer(network_, item.downloadUrl, limits_, this);
    connect(transfer_, &UpdateTransfer::readyRead, this, &UpdateDownloader::receive);
    connect(transfer_, &UpdateTransfer::finished, this, &UpdateDownloader::complete);
}

void UpdateDownloader::receive()
{
    if (!take()) transfer_->abort(error_);
}

bool UpdateDownloader::take()
{
    const QByteArray chunk = transfer_->readAll();
    written_ += chunk.size();
    // Counted before writing, so the chunk that would pass the cap is never written: with a
    // 100-byte cap, 60 then 50 bytes fail at 110.
    if (written_ > limits_.maxBytes) {
        error_ = tr("The download is larger than %1 bytes.").arg(limits_.maxBytes);
        return false;
    }
    if (!file_->write(chunk)) {
        error_ = file_->errorString();
        return false;
    }
    return true;
}

void UpdateDownloader::complete()
{
    transfer_->disconnect(this);
    // An error from take wins over the transfer's own, since take's abort is what ended the
    // transfer.
    if (error_.isEmpty()) error_ = transfer_->error();
    if (error_.isEmpty()) take(); // what arrived with the end
    if (!error_.isEmpty()) {
        fail(error_);
        return;
    }
    const QString path = file_->keep();
    if (path.isEmpty()) {
        fail(file_->errorString());
        return;
    }
    file_.reset();
    emit finished(path);
}

void UpdateDownloader::fail(QString error)
{
    // Destroying the file object removes a part file that was not kept.
    file_.reset(); // the part file goes with it
    emit failed(error);
}
