#pragma once
// A GET for the updater that only ever reaches allowed addresses (isAllowedUpdateUrl). It
// follows redirects itself, one request per hop and at most maxRedirects of them, never from
// https down to plain http and never to an address that is not allowed. It succeeds only with
// a 200 answer whose whole body arrived (as long as its Content-Length says, where the server
// gives one); any other status ends it as soon as the answer's headers are in. Each reply
// holds at most a small buffer (the network is read only as fast as the reader takes the
// data); the transfer ends after a total time, whatever the server does, and as soon as the
// server announces more than the reader accepts.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

struct TransferLimits {
    int inactivityTimeoutMs = 30'000; // no data for this long ends the transfer
    int totalTimeoutMs = 60'000;      // the whole transfer, however the server trickles
    qint64 maxBytes = 1 << 20;        // the most the reader accepts
};

// What a reply buffers before the network is read further.
inline constexpr qint64 updateReadBufferBytes = 64 * 1024;

class UpdateTransfer : public QObject {
    Q_OBJECT
public:
    static constexpr int maxRedirects = 10;

    // Starts at once.
    UpdateTransfer(QNetworkAccessManager& network, const QUrl& url, const TransferLimits& limits,
                   QObject* parent = nullptr);
    ~UpdateTransfer() override;

    bool isRunning() const { return !finished_; }
    // The final answer's body that has arrived and was not read yet.
    QByteArray readAll();
    // Ends the transfer as failed, for the reason given.
    void abort(const QString& reason);
    // Ends the transfer because its reader has taken more than limits.maxBytes.
    void abortAsTooLarge();
    // Why the transfer failed, in words; empty while it runs and when it succeeded.
    const QString& error() const { return error_; }
    // Where the final answer came from.
    QUrl url() const;

signals:
    void readyRead();
    // Once, on success or failure. The rest of the body can still be read then.
    void finished();

private:
    void request(const QUrl& url);
    // Once a reply's status is known: follows a redirect, or refuses anything but 200.
    void takeHeaders();
    void followRedirect();
    void receive();
    void complete();
    void finish(const QString& error);

    QNetworkAccessManager& network_;
    TransferLimits limits_;
    QPointer<QNetworkReply> reply_;
    QUrl url_;
    QTimer deadline_;
    QString error_;
    qint64 bodyBytesRead_ = 0;
    int redirects_ = 0;
    bool headersTaken_ = false;
    bool receivingBody_ = false;
    bool finished_ = false;
};
