#include "tests/support/PrivateXServer.h"

#include "tests/support/TestSupport.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

namespace testsupport {

PrivateXServer::PrivateXServer()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return;
    endWithThisProgram(server_);
    // The server picks a free display itself and names it on standard output.
    server_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server_.waitForStarted(10'000)) return;
    QByteArray number;
    waitUntil(
        [&] {
            number += server_.readAllStandardOutput();
            return number.contains('\n') || server_.state() == QProcess::NotRunning;
        },
        15'000);
    if (server_.state() == QProcess::Running && !number.trimmed().isEmpty() && number.trimmed().toInt() >= 0)
        display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
}

PrivateXServer::~PrivateXServer()
{
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    server_.waitForFinished(5'000);
}

QString PrivateXServer::xdotool(const QStringList& arguments) const
{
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
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name});
}

} // namespace testsupport
