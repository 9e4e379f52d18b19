/*
 * Starts an Xvfb server in the constructor and reads its display number from the -displayfd
 * output. It can then run openbox on that display and drive it with short xdotool runs. Both
 * server_ and windowManager_ are tied to this program with endWithThisProgram and are terminated
 * in the destructor, the window manager first. display_ stays empty when any start-up step fails.
 * startWindowManager refuses to run without it, and every child started here gets it as DISPLAY.
 */
#include "tests/support/PrivateXServer.h"

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace testsupport {

PrivateXServer::PrivateXServer(QSize screen)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    // Without Xvfb, display_ stays empty and the destructor finds nothing running.
    if (xvfb.isEmpty()) return;
    endWithThisProgram(server_);
    // The server picks a free display itself and names it on standard output.
    server_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // A server that does not start within 10 s leaves display_ empty.
    if (!server_.waitForStarted(10'000)) return;
    QByteArray number;
    // Waits on the pipe itself, so this works before the program has an event loop too.
    waitUntil(
        [&] {
            // Blocks for at most 50 ms per pass, so the 15 s wait keeps checking whether the
            // server has died.
            server_.waitForReadyRead(50);
            number += server_.readAllStandardOutput();
            // Stops at the first complete line or as soon as the server has exited.
            return number.contains('\n') || server_.state() == QProcess::NotRunning;
        },
        15'000);
    // For example, output "7\n" from a server that is still running gives display_ ":7".
    if (server_.state() == QProcess::Running && !number.trimmed().isEmpty() && number.trimmed().toInt() >= 0)
        display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
}

PrivateXServer::~PrivateXServer()
{
    // Ends the window manager before the server whose display it uses.
    if (windowManager_.state() != QProcess::NotRunning) {
        windowManager_.terminate();
        windowManager_.waitForFinished(5'000);
    }
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    server_.waitForFinished(5'000);
}

bool PrivateXServer::startWindowManager()
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (display_.isEmpty() || openbox.isEmpty()) return false;
    // openbox runs its start-up command once it has taken the display.
    const QString ready = makeTempDir() + QStringLiteral("/window-manager-ready");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    windowManager_.setProcessEnvironment(environment);
    endWithThisProgram(windowManager_);
    // --sm-disable keeps openbox away from session management.
    windowManager_.start(openbox, {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                                   QStringLiteral("touch ") + ready});
    if (!windowManager_.waitForStarted(10'000)) return false;
    // True only when the marker appeared and openbox is still running afterwards.
    return waitUntil([&] { return QFile::exists(ready) || windowManager_.state() == QProcess::NotRunning; }, 15'000) &&
           windowManager_.state() == QProcess::Running;
}

QString PrivateXServer::xdotool(const QStringList& arguments) const
{
    // Each call starts a separate xdotool process and waits up to 10 s for it. Whatever it printed
    // is returned trimmed, which may be empty when it failed or timed out.
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(10'000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QString PrivateXServer::visibleWindow(const QString& name) const
{
    // When several windows match, the result holds one window id per line, as xdotool prints them.
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name});
}

} // namespace testsupport
