/*
 * Runs one GET as a chain of hops, each a reply of its own. The constructor starts the overall
 * deadline and the first hop. request() wires each reply's signals to takeHeaders, receive and
 * complete. takeHeaders looks at each reply's status once: a redirect leads to followRedirect,
 * which drops that reply and requests the target; any status but 200 ends the transfer; otherwise
 * the body is accepted. Every ending goes through finish, which acts once, emits finished, and
 * keeps the reply only on success so the rest of its body can still be read.
 */
#include "platform/updates/UpdateRequest.h"

#include "platform/updates/UpdateFeed.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// Never from https down to plain http, and never to an address that is not allowed at all.
bool isAllowedRedirect(const QUrl& from, const QUrl& to)
{
    // An https hop may go only to https; an http hop may go to http or https, as long as the
    // target is allowed.
    const bool downgrade = from.scheme().compare(u"https", Qt::CaseInsensitive) == 0 &&
                           to.scheme().compare(u"https", Qt::CaseInsensitive) != 0;
    return !downgrade && isAllowedUpdateUrl(to);
}

bool isRedirectStatus(int status)
{
    // Only these five statuses count as redirects; any other non-200 status, 304 included, ends
    // the transfer.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A reply no longer wanted: it says nothing more and goes once control is back in the loop.
void discard(QNetworkReply* reply, QObject* listener)
{
    if (!reply) return;
    // Disconnected before abort(), which may emit finished at once, so this object does not react
    // to the reply it is dropping.
    reply->disconnect(listener);
    reply->abort();
    reply->deleteLater();
}

} // namespace

UpdateTransfer::UpdateTransfer(QNetworkAccessManager& network, const QUrl& url, const TransferLimits& limits,
                               QObject* parent)
    : QObject(parent), network_(network), limits_(limits), url_(url)
{
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        // With the default 60000 ms the message names 60 seconds.
        finish(tr("The server did not finish within %1 seconds.").arg(limits_.totalTimeoutMs / 1000.0));
    });
    // Started once for the whole chain: request() does not restart it, so redirects cannot stretch
    // the total time.
    deadline_.start(limits_.totalTimeoutMs);
    request(url);
}

UpdateTransfer::~UpdateTransfer()
{
    discard(reply_, this);
}

void UpdateTransfer::request(const QUrl& url)
{
    url_ = url;
    // Reset for every hop so that the new reply's status is examined.
    headersTaken_ = false;
    QNetworkRequest request(url);
    // Each hop is checked here before it is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(limits_.inactivityTimeoutMs);
    // The bytes counted are the bytes sent: no compressed body that unpacks beyond the limits.
    request.setRawHeader("Accept-Encoding", "identity");
    reply_ = network_.get(request);
    // With the buffer full, the reply reads no more from the network until readAll() drains it.
    reply_->setReadBufferSize(updateReadBufferBytes);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &UpdateTransfer::takeHeaders);
    connect(reply_, &QNetworkReply::readyRead, this, &UpdateTransfer::receive);
    connect(reply_, &QNetworkReply::finished, this, &UpdateTransfer::complete);
}

QUrl UpdateTransfer::url() const
{
    return url_;
}

QByteArray UpdateTransfer::readAll()
{
    // Nothing is handed out before a 200 has been accepted, or after a failure has dropped the
    // reply.
    if (!reply_ || !receivingBody_) return {};
    const QByteArray data = reply_->readAll();
    // Kept so that complete() can compare what arrived with the announced Content-Length.
    bodyBytesRead_ += data.size();
    return data;
}

void UpdateTransfer::abort(const QString& reason)
{
    finish(reason.isEmpty() ? tr("The transfer was stopped.") : reason);
}

void UpdateTransfer::abortAsTooLarge()
{
    abort(tr("The server's answer is larger than %1 bytes.").arg(limits_.maxBytes));
}

void UpdateTransfer::takeHeaders()
{
    // Reached from three signals, so the flag makes it act once per reply.
    if (headersTaken_ || finished_ || !reply_) return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status yet: a later signal of this reply brings it here again.
    if (!status.isValid()) return;
    headersTaken_ = true;
    if (isRedirectStatus(status.toInt())) {
        followRedirect();
        return;
    }
    if (status.toInt() != 200) {
        finish(tr("The server answered with status %1.").arg(status.toInt()));
        return;
    }
    const QVariant announced = reply_->header(QNetworkRequest::ContentLengthHeader);
    // Refused before any body is read: with maxBytes 1048576, a Content-Length of 2000000 aborts
    // at once.
    if (announced.isValid() && announced.toLongLong() > limits_.maxBytes) {
        abortAsTooLarge();
        return;
    }
    receivingBody_ = true;
}

void UpdateTransfer::followRedirect()
{
    const QByteArray location = reply_->rawHeader("Location").trimmed();
    if (location.isEmpty()) {
        finish(tr("The server redirected without naming where to."));
        return;
    }
    // Counted before the check, so with maxRedirects 10 the eleventh redirect fails.
    if (++redirects_ > maxRedirects) {
        finish(tr("The server redirected more than %1 times.").arg(maxRedirects));
        return;
    }
    // A relative Location such as /feed keeps the current hop's scheme and host.
    const QUrl target = url_.resolved(QUrl::fromEncoded(location));
    if (!isAllowedRedirect(url_, target)) {
        finish(tr("The server redirected to %1, which is not a secure (https) address.").arg(target.toString()));
        return;
    }
    discard(reply_, this);
    request(target);
}

void UpdateTransfer::receive()
{
    // readyRead may come before metaDataChanged has been handled, so the status is examined first.
    takeHeaders();
    if (receivingBody_ && !finished_) emit readyRead();
}

void UpdateTransfer::complete()
{
    // Remembered because takeHeaders may follow a redirect and put a new reply in reply_.
    const QNetworkReply* reply = reply_;
    takeHeaders();
    if (finished_ || reply_ != reply) return; // failed, or gone on to a redirect's target
    const QNetworkReply::NetworkError error = reply_->error();
    const QVariant announced = reply_->header(QNetworkRequest::ContentLengthHeader);
    // What was read plus what is still buffered: announced 5000, read 3000 and 1000 buffered gives
    // 4000, so the body counts as cut short.
    const qint64 received = bodyBytesRead_ + reply_->bytesAvailable();
    const bool closedEarly = error == QNetworkReply::NoError || error == QNetworkReply::RemoteHostClosedError;
    if (receivingBody_ && closedEarly && announced.isValid() && received < announced.toLongLong()) {
        finish(tr("The connection ended after %1 of the %2 bytes the server announced.")
                   .arg(received)
                   .arg(announced.toLongLong()));
        return;
    }
    if (error != QNetworkReply::NoError) {
        finish(reply_->errorString());
        return;
    }
    // The reply ended without ever giving a status that was accepted.
    if (!receivingBody_) {
        finish(tr("The server's answer could not be read."));
        return;
    }
    finish({});
}

void UpdateTransfer::finish(const QString& error)
{
    // The deadline, abort and complete may each call this; only the first call counts.
    if (finished_) return;
    finished_ = true;
    error_ = error;
    deadline_.stop();
    if (!error_.isEmpty()) {
        receivingBody_ = false;
        // Once the reply is dropped, readAll() returns nothing.
        discard(reply_, this);
        reply_.clear();
    } else {
        // On success the reply stays so that the body still buffered can be read after finished;
        // disconnected so that it emits nothing more to this object.
        reply_->disconnect(this);
    }
    emit finished();
}
