#pragma once
// A private session bus (dbus-daemon on a socket in a temporary folder) for tests that talk to
// the desktop portal; it ends with the test program.

#include <QByteArray>
#include <QProcess>
#include <QString>

class PrivateSessionBus {
public:
    // serviceFiles: name -> contents of D-Bus service files the bus may start on demand.
    explicit PrivateSessionBus(const QList<std::pair<QString, QByteArray>>& serviceFiles = {});
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when no bus could be started.
    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};
