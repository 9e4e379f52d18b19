#include "tests/settings/LocalHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {
constexpr qsizetype maxRequestBytes = 64 * 1024;
}

LocalHttpServer::LocalHttpServer()
{
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        }
    });
}

QUrl LocalHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

void LocalHttpServer::answer(QTcpSocket* socket)
{
    if (socket->property("answered").toBool()) return;
    QByteArray request = socket->property("received").toByteArray() + socket->readAll();
    if (!request.contains("\r\n\r\n") && request.size() < maxRequestBytes) {
        socket->setProperty("received", request);
        return;
    }
    socket->setProperty("answered", true);
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
    requested_ << path;
    const Response response = routes_.value(path, Response{404, "not here", {}});
    if (response.delivery == Delivery::silent) return;
    QByteArray reply = "HTTP/1.0 " + QByteArray::number(response.status) + " Status\r\n";
    if (response.delivery == Delivery::whole)
        reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    reply += "Connection: close\r\n";
    for (auto it = response.headers.begin(); it != response.headers.end(); ++it) reply += it.key() + ": " + it.value() + "\r\n";
    reply += "\r\n";
    if (response.delivery != Delivery::whole) {
        socket->write(reply);
        sendWithoutEnd(socket, response);
        return;
    }
    socket->write(reply + response.body);
    socket->disconnectFromHost();
}

void LocalHttpServer::sendWithoutEnd(QTcpSocket* socket, const Response& response)
{
    if (response.body.isEmpty()) return;
    if (response.delivery == Delivery::trickle) {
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
    const auto topUp = [socket, body = response.body] {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < queued)
            socket->write(body);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}
