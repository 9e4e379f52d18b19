#include "tests/settings/LocalHttpServer.h"

#include <QTcpSocket>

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
    QByteArray reply = "HTTP/1.0 " + QByteArray::number(response.status) + " Status\r\n";
    reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n";
    for (auto it = response.headers.begin(); it != response.headers.end(); ++it) reply += it.key() + ": " + it.value() + "\r\n";
    reply += "\r\n" + response.body;
    socket->write(reply);
    socket->disconnectFromHost();
}
