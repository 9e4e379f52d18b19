#include "platform/updates/UpdateDownloader.h"

#include "platform/updates/UpdateRequest.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>

UpdateDownloader::UpdateDownloader(QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), network_(network)
{
}

UpdateDownloader::~UpdateDownloader()
{
    if (!reply_) return;
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
}

void UpdateDownloader::download(const UpdateItem& item, const QString& folder)
{
    if (isBusy()) return;
    if (!isAllowedUpdateUrl(item.downloadUrl)) {
        emit failed(tr("The download address %1 is not a secure (https) address.").arg(item.downloadUrl.toString()));
        return;
    }
    const QString path = QDir(folder).filePath(safeDownloadFileName(item.downloadUrl, item.versionText));
    if (QFile::exists(path)) {
        emit finished(path, false);
        return;
    }
    if (!QDir().mkpath(folder)) {
        emit failed(tr("Could not create the folder %1.").arg(folder));
        return;
    }
    file_ = std::make_unique<QSaveFile>(path);
    if (!file_->open(QIODevice::WriteOnly)) {
        const QString error = file_->errorString();
        file_.reset();
        emit failed(error);
        return;
    }
    error_.clear();
    written_ = 0;
    reply_ = getUpdateResource(network_, item.downloadUrl, limits_);
    connect(reply_, &QNetworkReply::readyRead, this, &UpdateDownloader::receive);
    connect(reply_, &QNetworkReply::finished, this, &UpdateDownloader::complete);
}

void UpdateDownloader::receive()
{
    if (!error_.isEmpty() || !reply_) return;
    if (!write(reply_->readAll())) reply_->abort();
}

bool UpdateDownloader::write(const QByteArray& chunk)
{
    written_ += chunk.size();
    if (written_ > limits_.maxBytes) {
        error_ = tr("The download is larger than %1 bytes.").arg(limits_.maxBytes);
        return false;
    }
    if (file_->write(chunk) != chunk.size()) {
        error_ = file_->errorString();
        return false;
    }
    return true;
}

void UpdateDownloader::complete()
{
    if (!reply_) return;
    QNetworkReply* reply = reply_;
    reply_.clear();
    reply->disconnect(this);
    reply->deleteLater();
    if (error_.isEmpty()) error_ = updateRequestError(*reply);
    if (error_.isEmpty()) write(reply->readAll());
    const QString path = file_->fileName();
    // A file that appeared meanwhile is the user's; it is never replaced.
    if (error_.isEmpty() && QFile::exists(path)) error_ = tr("%1 already exists.").arg(path);
    if (!error_.isEmpty()) {
        fail(error_);
        return;
    }
    if (!file_->commit()) {
        fail(file_->errorString());
        return;
    }
    // Made as any new file of the user's: 0666 less the umask, never executable.
    file_.reset();
    emit finished(path, true);
}

void UpdateDownloader::fail(const QString& error)
{
    file_->cancelWriting();
    file_.reset();
    emit failed(error);
}
