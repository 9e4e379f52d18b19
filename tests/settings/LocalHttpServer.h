#pragma once
// A small HTTP/1.0 server on 127.0.0.1 for the updater tests: each path answers with a fixed
// status, headers and body, then closes the connection; or never answers, trickles one byte
// at a time, sends without end, or closes before the body it announced is complete. Requests are recorded. It speaks plain HTTP, or HTTPS with
// a certificate made for 127.0.0.1 when the test runs (see localTlsIdentity).

#include <QByteArray>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>
#include <optional>

// A self-signed certificate for 127.0.0.1 and its key, made once per test program with the
// openssl command; none when that is not possible (error says why).
struct LocalTlsIdentity {
    QSslCertificate certificate;
    QSslKey key;
};
const std::optional<LocalTlsIdentity>& localTlsIdentity(QString* error = nullptr);
// Makes every later connection of this process trust that certificate.
void trustLocalTlsIdentity();

class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    enum class Delivery {
        whole,   // the body, then the connection closes
        silent,  // nothing at all, ever
        trickle, // the headers, then one byte of the body every trickleIntervalMs, repeating it
        endless, // the headers, then the body over and over, as fast as the client reads
        cutShort, // the whole body's length announced, then its first half, then the close
    };
    struct Response {
        int status = 200;
        QByteArray body;
        QMap<QByteArray, QByteArray> headers;
        Delivery delivery = Delivery::whole;
        int trickleIntervalMs = 100;
    };

    enum class Transport { http, https };

    // An https server needs localTlsIdentity(); without it, it does not listen.
    explicit LocalHttpServer(Transport transport = Transport::http);
    ~LocalHttpServer() override;
    bool isListening() const { return server_->isListening(); }
    // http(s)://127.0.0.1:<port><path>
    QUrl url(const QString& path) const;
    void serve(const QString& path, Response response) { routes_[path] = std::move(response); }
    const QStringList& requestedPaths() const { return requested_; }
    void clearRequests() { requested_.clear(); }

private:
    void answer(QTcpSocket* socket);
    void sendWithoutEnd(QTcpSocket* socket, const Response& response);

    Transport transport_;
    std::unique_ptr<QTcpServer> server_;
    QMap<QString, Response> routes_;
    QStringList requested_;
};

// A port on 127.0.0.1 where nothing listens: bound but never listened on, so connections to it
// are refused, and kept bound so that no other test can take it meanwhile.
class ClosedLocalPort {
public:
    ClosedLocalPort() { socket_.bind(QHostAddress::LocalHost, 0); }
    quint16 port() const { return socket_.localPort(); }

private:
    QTcpSocket socket_;
};
