#include "platform/updates/UpdateRequest.h"

#include "platform/updates/UpdateFeed.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

namespace {

const char* refusedRedirectProperty = "refusedRedirect";

// Never from https down to plain http, and never to an address that is not allowed at all.
bool isAllowedRedirect(const QUrl& from, const QUrl& to)
{
    const bool downgrade = from.scheme().compare(u"https", Qt::CaseInsensitive) == 0 &&
                           to.scheme().compare(u"https", Qt::CaseInsensitive) != 0;
    return !downgrade && isAllowedUpdateUrl(to);
}

} // namespace

QNetworkReply* getUpdateResource(QNetworkAccessManager& network, const QUrl& url, int inactivityTimeoutMs)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(inactivityTimeoutMs);
    QNetworkReply* reply = network.get(request);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (isAllowedRedirect(reply->url(), target)) {
            emit reply->redirectAllowed();
            return;
        }
        reply->setProperty(refusedRedirectProperty, target);
        reply->abort();
    });
    return reply;
}

QString updateRequestError(const QNetworkReply& reply)
{
    const QUrl refused = reply.property(refusedRedirectProperty).toUrl();
    if (!refused.isEmpty())
        return QCoreApplication::translate("UpdateRequest", "The server redirected to %1, which is not a secure (https) address.")
            .arg(refused.toString());
    return reply.error() == QNetworkReply::NoError ? QString() : reply.errorString();
}
