#include "tests/support/PrivatePulseServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>
#include <cstdlib>

namespace testsupport {

namespace {

QProcessEnvironment serverEnvironment(const QString& folder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), folder + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/home/.config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), folder + QStringLiteral("/home/.state"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("PULSE_SERVER"));
    return env;
}

QString nullDeviceProperties(const QString& key, const QString& description)
{
    // module arguments: key='device.description="..."'
    return key + QStringLiteral("='device.description=\"") + description + QStringLiteral("\"'");
}

} // namespace

PrivatePulseServer::PrivatePulseServer() : folder_(makeTempDir())
{
    for (const char* sub : {"home", "runtime"}) QDir(folder_).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(folder_ + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

PrivatePulseServer::~PrivatePulseServer()
{
    thaw();
    stop();
}

QString PrivatePulseServer::address() const
{
    return QStringLiteral("unix:") + folder_ + QStringLiteral("/native");
}

void PrivatePulseServer::useForThisProcess() const
{
    ::setenv("PULSE_SERVER", qPrintable(address()), 1);
}

bool PrivatePulseServer::start(const QStringList& modulesFirst)
{
    if (isRunning()) return true;
    process_ = std::make_unique<QProcess>();
    endWithThisProgram(*process_);
    process_->setProcessEnvironment(serverEnvironment(folder_));
    process_->setWorkingDirectory(folder_);
    process_->setStandardOutputFile(folder_ + QStringLiteral("/pulseaudio.log"), QIODevice::Append);
    process_->setStandardErrorFile(folder_ + QStringLiteral("/pulseaudio.log"), QIODevice::Append);
    QStringList arguments{QStringLiteral("-n"),
                          QStringLiteral("--daemonize=no"),
                          QStringLiteral("--exit-idle-time=-1"),
                          QStringLiteral("--disallow-exit"),
                          QStringLiteral("--use-pid-file=false"),
                          QStringLiteral("--log-target=stderr"),
                          QStringLiteral("--log-level=warning")};
    for (const QString& module : modulesFirst) arguments << QStringLiteral("--load=") + module;
    arguments << QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + folder_ +
                     QStringLiteral("/native");
    process_->start(QStringLiteral("pulseaudio"), arguments);
    if (!process_->waitForStarted(5000)) return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (!isRunning()) return false;
        if (pactl({QStringLiteral("info")})) return true;
        QThread::msleep(20);
    }
    return false;
}

bool PrivatePulseServer::isRunning() const
{
    return process_ && process_->state() != QProcess::NotRunning;
}

void PrivatePulseServer::stop()
{
    if (!isRunning()) return;
    process_->terminate();
    if (!process_->waitForFinished(5000)) kill();
    process_.reset();
}

void PrivatePulseServer::kill()
{
    if (!isRunning()) return;
    process_->kill();
    process_->waitForFinished(5000);
    process_.reset();
}

void PrivatePulseServer::freeze()
{
    if (isRunning()) ::kill(pid_t(process_->processId()), SIGSTOP);
}

void PrivatePulseServer::thaw()
{
    if (isRunning()) ::kill(pid_t(process_->processId()), SIGCONT);
}

std::optional<QString> PrivatePulseServer::pactl(const QStringList& arguments) const
{
    QProcess tool;
    QProcessEnvironment env = serverEnvironment(folder_);
    env.insert(QStringLiteral("PULSE_SERVER"), address());
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("pactl"), arguments);
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished();
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

int PrivatePulseServer::loadModule(const QString& name, const QStringList& arguments) const
{
    const auto answer = pactl(QStringList{QStringLiteral("load-module"), name} + arguments);
    if (!answer) return -1;
    bool ok = false;
    const int index = answer->trimmed().toInt(&ok);
    return ok ? index : -1;
}

bool PrivatePulseServer::unloadModule(int index) const
{
    return pactl({QStringLiteral("unload-module"), QString::number(index)}).has_value();
}

int PrivatePulseServer::addNullSink(const QString& name, int channels, const QString& description) const
{
    QStringList arguments{QStringLiteral("sink_name=") + name, QStringLiteral("channels=") + QString::number(channels)};
    if (!description.isEmpty()) arguments << nullDeviceProperties(QStringLiteral("sink_properties"), description);
    return loadModule(QStringLiteral("module-null-sink"), arguments);
}

int PrivatePulseServer::addNullSource(const QString& name, int channels, const QString& description) const
{
    QStringList arguments{QStringLiteral("source_name=") + name,
                          QStringLiteral("channels=") + QString::number(channels)};
    // module-null-source takes the description as an argument of its own.
    if (!description.isEmpty()) arguments << QStringLiteral("description='") + description + QStringLiteral("'");
    return loadModule(QStringLiteral("module-null-source"), arguments);
}

QString PrivatePulseServer::defaultSink() const
{
    return pactl({QStringLiteral("get-default-sink")}).value_or(QString()).trimmed();
}

QString PrivatePulseServer::defaultSource() const
{
    return pactl({QStringLiteral("get-default-source")}).value_or(QString()).trimmed();
}

} // namespace testsupport
