#include "tests/settings/LocalHttpServer.h"

#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {
// Once this many bytes have gathered, the request is answered even without the blank line that
// ends the headers, so a client that never finishes its headers still gets a reply and the buffer
// stops growing.
constexpr qsizetype maxRequestBytes = 64 * 1024;

std::optional<LocalTlsIdentity> makeLocalTlsIdentity(QString& error)
{
    const QString folder = testsupport::makeTempDir();
    const QString key = folder + QStringLiteral("/key.pem");
    const QString certificate = folder + QStringLiteral("/certificate.pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                   key, QStringLiteral("-out"), certificate});
    // A timeout after 30 seconds, a crash or a non-zero exit code all count as failure, and
    // openssl's stderr is appended so the reason reaches the caller.
    if (!openssl.waitForFinished(30'000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        error = QStringLiteral("openssl could not make a certificate: ") + openssl.errorString() + QLatin1Char(' ') +
                QString::fromLocal8Bit(openssl.readAllStandardError());
        return std::nullopt;
    }
    // The key is loaded as PEM with the EC algorithm to match -newkey ec; an unreadable file gives
    // a null object, which is caught just below.
    LocalTlsIdentity identity{QSslCertificate(testsupport::readFile(certificate)),
                              QSslKey(testsupport::readFile(key), QSsl::Ec)};
    if (identity.certificate.isNull() || identity.key.isNull()) {
        error = QStringLiteral("the certificate openssl made cannot be read");
        return std::nullopt;
    }
    return identity;
}

} // namespace

// Because of the statics, only the first call runs openssl. Every later call returns the same
// object and copies the same stored problem into error, which is empty on success. The reference
// stays valid until the program ends.
const std::optional<LocalTlsIdentity>& localTlsIdentity(QString* error)
{
    static QString problem;
    static const std::optional<LocalTlsIdentity> identity = makeLocalTlsIdentity(problem);
    if (error) *error = problem;
    return identity;
}

void trustLocalTlsIdentity()
{
    const auto& identity = localTlsIdentity();
    if (!identity) return;
    // Adds the certificate as a CA to the process-wide default configuration, so later sockets
    // that use the defaults accept the self-signed server.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(identity->certificate);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

LocalHttpServer::LocalHttpServer(Transport transport) : transport_(transport)
{
    if (transport_ == Transport::https) {
        auto server = std::make_unique<QSslServer>();
        if (const auto& identity = localTlsIdentity()) {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(identity->certificate);
            configuration.setPrivateKey(identity->key);
            // The server never asks clients for a certificate of their own.
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(configuration);
            server_ = std::move(server);
            server_->listen(QHostAddress::LocalHost, 0);
        } else {
            // server_ is still set, so isListening() and the connection below work; isListening()
            // simply reports false.
            server_ = std::move(server); // never listens
        }
    } else {
        server_ = std::make_unique<QTcpServer>();
        server_->listen(QHostAddress::LocalHost, 0);
    }
    // Sockets of an https server come out once their handshake is done.
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            // Bytes that arrived before readyRead was connected, for instance together with the
            // end of a TLS handshake, would raise no new readyRead, so they are answered at once.
            if (socket->bytesAvailable() > 0) answer(socket);
        }
    });
}

LocalHttpServer::~LocalHttpServer() = default;

QUrl LocalHttpServer::url(const QString& path) const
{
    const QString scheme = transport_ == Transport::https ? QStringLiteral("https") : QStringLiteral("http");
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(server_->serverPort()).arg(path));
}

void LocalHttpServer::answer(QTcpSocket* socket)
{
    // Per-socket state lives in the dynamic properties "received" (bytes so far) and "answered",
    // so any readyRead after the reply does nothing.
    if (socket->property("answered").toBool()) return;
    QByteArray request = socket->property("received").toByteArray() + socket->readAll();
    if (!request.contains("\r\n\r\n") && request.size() < maxRequestBytes) {
        socket->setProperty("received", request);
        return;
    }
    socket->setProperty("answered", true);
    // The path is the second space-separated word of the first line: "GET /a?x=1 HTTP/1.1" gives
    // "/a?x=1", with the query included, so it matches no route served as "/a". A line without a
    // space records an empty path.
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
    requested_ << path;
    // Every answered request is recorded, routed or not; a path with no route gets 404 with the
    // body "not here".
    const Response response = routes_.value(path, Response{404, "not here", {}});
    // Silent leaves the connection open with nothing written, until the client gives up.
    if (response.delivery == Delivery::silent) return;
    QByteArray reply = "HTTP/1.0 " + QByteArray::number(response.status) + " Status\r\n";
    // Only whole and cutShort announce a length. Trickle and endless have none, so their bodies
    // end only when the connection closes.
    if (response.delivery == Delivery::whole || response.delivery == Delivery::cutShort)
        reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    reply += "Connection: close\r\n";
    // Extra headers are written in the QMap's key order.
    for (auto it = response.headers.begin(); it != response.headers.end(); ++it) reply += it.key() + ": " + it.value() + "\r\n";
    reply += "\r\n";
    if (response.delivery == Delivery::trickle || response.delivery == Delivery::endless) {
        socket->write(reply);
        sendWithoutEnd(socket, response);
        return;
    }
    const bool cutShort = response.delivery == Delivery::cutShort;
    // cutShort announces the full size but sends only the floor of half: a 9-byte body is
    // announced as 9 and sends 4 bytes. disconnectFromHost then closes once the pending bytes are
    // written.
    socket->write(reply + (cutShort ? response.body.left(response.body.size() / 2) : response.body));
    socket->disconnectFromHost();
}

void LocalHttpServer::sendWithoutEnd(QTcpSocket* socket, const Response& response)
{
    // With an empty body only the headers go out, and the connection stays open.
    if (response.body.isEmpty()) return;
    if (response.delivery == Delivery::trickle) {
        // The timer is a child of the socket, so it dies with it. The position counter lives on
        // the heap so that each copy of the lambda shares it. Each tick sends the next byte and
        // wraps at the end: a body "ab" sends a, b, a, b, and so on.
        auto* timer = new QTimer(socket);
        auto next = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, body = response.body, next] {
            socket->write(body.mid(*next % body.size(), 1));
            ++*next;
        });
        timer->start(response.trickleIntervalMs);
        return;
    }
    // Endless: top the socket up only as the client takes the data, so the server's own
    // buffer stays small.
    constexpr qint64 queued = 256 * 1024;
    // Writes whole copies of the body while the socket is connected and less than 256 KiB waits to
    // be sent, so a queue can overshoot by up to one body. It runs on every bytesWritten and once
    // now to start the flow.
    const auto topUp = [socket, body = response.body] {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < queued)
            socket->write(body);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}
