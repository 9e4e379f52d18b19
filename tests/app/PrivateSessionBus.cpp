/*
 * Runs a dbus-daemon of its own: it writes the given service files and a bus configuration into a
 * fresh temporary folder, starts the daemon on that configuration and reads the bus address the
 * daemon prints. When the daemon cannot be found, started or read, address_ stays empty. The
 * destructor ends the daemon.
 */
#include "tests/app/PrivateSessionBus.h"

#include "tests/support/TestSupport.h"

#include <QStandardPaths>

PrivateSessionBus::PrivateSessionBus(const QList<std::pair<QString, QByteArray>>& serviceFiles)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    // Without dbus-daemon on the PATH nothing is written or started, and address() returns empty.
    if (daemon.isEmpty()) return;
    const QString folder = testsupport::makeTempDir();
    for (const auto& [name, contents] : serviceFiles) testsupport::writeFile(folder + QLatin1Char('/') + name, contents);
    // The socket lives in the folder, and the folder is also the service directory, so the service
    // files written above can be started on demand. The policy lets any client send, own any name
    // and eavesdrop.
    testsupport::writeFile(
        folder + QStringLiteral("/bus.conf"),
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
        "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
        "<listen>unix:path=" + folder.toUtf8() + "/bus</listen><servicedir>" + folder.toUtf8() +
            "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    testsupport::endWithThisProgram(daemon_);
    daemon_.start(daemon, {QStringLiteral("--config-file=") + folder + QStringLiteral("/bus.conf"),
                           QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // With --print-address=1 the daemon writes its address to standard output; the first output
    // that can be read is taken as the address.
    if (!daemon_.waitForStarted(10'000) || !daemon_.waitForReadyRead(10'000)) return;
    address_ = QString::fromUtf8(daemon_.readAllStandardOutput()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus()
{
    // SIGTERM, then up to five seconds for the daemon to exit.
    daemon_.terminate();
    daemon_.waitForFinished(5'000);
}
