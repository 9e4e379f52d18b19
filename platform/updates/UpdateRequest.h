#pragma once
// A GET for the updater that only ever reaches allowed addresses (isAllowedUpdateUrl): a
// redirect elsewhere is refused before it is followed, and the reply then fails. The reply
// holds at most a small buffer (the network is read only as fast as its reader takes the
// data), ends after a total time whatever the server does, and ends as soon as the server
// announces more than the reader accepts.

#include <QNetworkReply>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

struct TransferLimits {
    int inactivityTimeoutMs = 30'000; // no data for this long ends the transfer
    int totalTimeoutMs = 60'000;      // the whole transfer, however the server trickles
    qint64 maxBytes = 1 << 20;        // the most the reader accepts
};

// What the reply buffers before the network is read further.
inline constexpr qint64 updateReadBufferBytes = 64 * 1024;

QNetworkReply* getUpdateResource(QNetworkAccessManager& network, const QUrl& url, const TransferLimits& limits);

// Ends the reply because its reader has taken more than limits.maxBytes.
void abortAsTooLarge(QNetworkReply& reply);

// Why the reply failed, in words; empty when it did not.
QString updateRequestError(const QNetworkReply& reply);
