#include "platform/updates/UpdateRequest.h"

#include "platform/updates/UpdateFeed.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTimer>

namespace {

const char* const refusedRedirectProperty = "refusedRedirect";
const char* const timedOutAfterProperty = "timedOutAfterMs";
const char* const tooLargeProperty = "tooLargeLimit";
const char* const maxBytesProperty = "maxBytes";
const char* const requestedUrlProperty = "requestedUrl";

QString tr(const char* text)
{
    return QCoreApplication::translate("UpdateRequest", text);
}

// Never from https down to plain http, and never to an address that is not allowed at all.
bool isAllowedRedirect(const QUrl& from, const QUrl& to)
{
    const bool downgrade = from.scheme().compare(u"https", Qt::CaseInsensitive) == 0 &&
                           to.scheme().compare(u"https", Qt::CaseInsensitive) != 0;
    return !downgrade && isAllowedUpdateUrl(to);
}

} // namespace

QNetworkReply* getUpdateResource(QNetworkAccessManager& network, const QUrl& url, const TransferLimits& limits)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(limits.inactivityTimeoutMs);
    // The bytes counted are the bytes sent: no compressed body that unpacks beyond the limits.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* reply = network.get(request);
    reply->setReadBufferSize(updateReadBufferBytes);
    reply->setProperty(maxBytesProperty, limits.maxBytes);
    // When redirected() comes, reply->url() already names the target: the address the
    // request was at is kept here.
    reply->setProperty(requestedUrlProperty, url);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (isAllowedRedirect(reply->property(requestedUrlProperty).toUrl(), target)) {
            reply->setProperty(requestedUrlProperty, target);
            emit reply->redirectAllowed();
            return;
        }
        reply->setProperty(refusedRedirectProperty, target);
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64, qint64 announced) {
        if (announced > reply->property(maxBytesProperty).toLongLong() && reply->isRunning()) abortAsTooLarge(*reply);
    });
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, total = limits.totalTimeoutMs] {
        if (!reply->isRunning()) return;
        reply->setProperty(timedOutAfterProperty, total);
        reply->abort();
    });
    deadline->start(limits.totalTimeoutMs);
    return reply;
}

void abortAsTooLarge(QNetworkReply& reply)
{
    reply.setProperty(tooLargeProperty, reply.property(maxBytesProperty));
    reply.abort();
}

QString updateRequestError(const QNetworkReply& reply)
{
    const QUrl refused = reply.property(refusedRedirectProperty).toUrl();
    if (!refused.isEmpty())
        return tr("The server redirected to %1, which is not a secure (https) address.").arg(refused.toString());
    if (const QVariant limit = reply.property(tooLargeProperty); limit.isValid())
        return tr("The server's answer is larger than %1 bytes.").arg(limit.toLongLong());
    if (const QVariant total = reply.property(timedOutAfterProperty); total.isValid())
        return tr("The server did not finish within %1 seconds.").arg(total.toInt() / 1000.0);
    return reply.error() == QNetworkReply::NoError ? QString() : reply.errorString();
}
