#pragma once
// A GET for the updater that only ever reaches allowed addresses (isAllowedUpdateUrl): a
// redirect elsewhere is refused before it is followed, and the reply then fails.

#include <QNetworkReply>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

QNetworkReply* getUpdateResource(QNetworkAccessManager& network, const QUrl& url, int inactivityTimeoutMs);

// Why the reply failed, in words; empty when it did not.
QString updateRequestError(const QNetworkReply& reply);
