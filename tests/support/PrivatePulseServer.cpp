/*
 * Runs a pulseaudio daemon in the foreground inside the temporary folder handed to
 * PrivateAudioServer, and keeps its socket, log, home and runtime subfolders there. start() builds
 * the command line, launches it through process_ and then polls "pactl info" until the server
 * answers. stop, kill, freeze and thaw all act on that same child process.
 */
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <csignal>

namespace testsupport {

PrivatePulseServer::PrivatePulseServer() : PrivateAudioServer(makeTempDir())
{
    for (const char* sub : {"home", "runtime"}) QDir(folder()).mkpath(QString::fromLatin1(sub));
    // Limits the runtime folder to its owner, the mode an XDG runtime folder is expected to have.
    QFile::setPermissions(folder() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

PrivatePulseServer::~PrivatePulseServer()
{
    // Stops the child, so the server never outlives this object.
    stop();
}

QString PrivatePulseServer::address() const
{
    return QStringLiteral("unix:") + folder() + QStringLiteral("/native");
}

QProcessEnvironment PrivatePulseServer::clientEnvironment() const
{
    QProcessEnvironment env = privateEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), address());
    return env;
}

bool PrivatePulseServer::start(const QStringList& modulesFirst)
{
    // A server that is already running counts as success, and the given modules are not loaded
    // again.
    if (isRunning()) return true;
    // -n skips the default configuration script, --exit-idle-time=-1 keeps the server up with no
    // clients, and --disallow-exit refuses client requests to quit.
    QStringList arguments{QStringLiteral("-n"),
                          QStringLiteral("--daemonize=no"),
                          QStringLiteral("--exit-idle-time=-1"),
                          QStringLiteral("--disallow-exit"),
                          QStringLiteral("--use-pid-file=false"),
                          QStringLiteral("--log-target=stderr"),
                          QStringLiteral("--log-level=warning")};
    // The caller's modules go before the native protocol module, so they are loaded before the
    // socket that clients connect through exists.
    for (const QString& module : modulesFirst) arguments << QStringLiteral("--load=") + module;
    // auth-anonymous=1 admits any client on this socket without a cookie.
    arguments << QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + folder() +
                     QStringLiteral("/native");
    if (!process_.start(QStringLiteral("pulseaudio"), arguments, privateEnvironment(), folder(),
                        folder() + QStringLiteral("/pulseaudio.log")))
        return false;
    // Waits up to 10 s for pactl to get an answer, and gives up at once if the process has ended.
    return pollUntil([&] { return pactl({QStringLiteral("info")}).has_value(); }, 10000, [&] { return isRunning(); });
}

void PrivatePulseServer::freeze()
{
    // SIGSTOP halts the server without ending it, so clients see it hang until thaw() sends
    // SIGCONT.
    process_.signal(SIGSTOP);
}

void PrivatePulseServer::thaw()
{
    process_.signal(SIGCONT);
}

} // namespace testsupport
