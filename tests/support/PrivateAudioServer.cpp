/*
 * Holds the half of a private audio server that does not depend on which server runs: its folder,
 * an isolated environment and the operations driven with pactl. Each tool that run() starts gets
 * the subclass's clientEnvironment(), so pactl reaches only this server. The module helpers build
 * a "name arguments" line, and loadModuleLine() turns it into a pactl call whose printed index
 * loadModule() parses. Failures come back as -1, false, an empty string or nullopt.
 */
#include "tests/support/PrivateAudioServer.h"

#include "tests/support/PrivatePipeWireServer.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cstdlib>

namespace testsupport {

const char* audioServerName(AudioServerKind kind)
{
    return kind == AudioServerKind::pipeWire ? "PipeWire" : "PulseAudio";
}

std::unique_ptr<PrivateAudioServer> makePrivateAudioServer(AudioServerKind kind)
{
    if (kind == AudioServerKind::pipeWire) return std::make_unique<PrivatePipeWireServer>();
    return std::make_unique<PrivatePulseServer>();
}

std::string PrivateAudioServer::logs() const
{
    std::string text;
    // Logs are read in name order, and only the last 3000 bytes of each are kept, so a long log
    // cannot swamp a failure message.
    for (const QFileInfo& log : QDir(folder_).entryInfoList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        const QByteArray bytes = readFile(log.filePath());
        text += "--- " + log.fileName().toStdString() + ":\n" + bytes.right(3000).toStdString() + "\n";
    }
    return text;
}

void PrivateAudioServer::useForThisProcess() const
{
    ::setenv("PULSE_SERVER", qPrintable(address()), 1);
}

QProcessEnvironment PrivateAudioServer::privateEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), folder_ + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_ + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder_ + QStringLiteral("/home/.config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), folder_ + QStringLiteral("/home/.state"));
    // Beyond the redirected folders, any variable that could lead a client to the machine's own
    // bus, display or audio server is removed.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER", "PULSE_RUNTIME_PATH",
                             "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_CONFIG_DIR", "WIREPLUMBER_CONFIG_DIR",
                             "JACK_DEFAULT_SERVER"})
        env.remove(QString::fromLatin1(name));
    return env;
}

QString PrivateAudioServer::nullSinkModule(const QString& name, const QString& description, int channels) const
{
    QString line = QStringLiteral("module-null-sink sink_name=%1 channels=%2").arg(name).arg(channels);
    if (!description.isEmpty())
        line += QStringLiteral(" sink_properties='device.description=\"%1\"'").arg(description);
    return line;
}

QString PrivateAudioServer::nullSourceModule(const QString& name, const QString& description, int channels) const
{
    QString line = QStringLiteral("module-null-source source_name=%1 channels=%2").arg(name).arg(channels);
    // module-null-source takes the description as an argument of its own.
    if (!description.isEmpty()) line += QStringLiteral(" description='%1'").arg(description);
    return line;
}

std::optional<QString> PrivateAudioServer::run(const QString& tool, const QStringList& arguments, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    process.start(tool, arguments);
    // On timeout the tool is killed and reaped before nullopt is returned, so no stray client
    // outlives the call.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    // A crash or a nonzero exit also counts as failure. Only a clean exit yields its standard
    // output, which may be empty.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

int PrivateAudioServer::loadModule(const QString& name, const QStringList& arguments) const
{
    const auto answer = pactl(QStringList{QStringLiteral("load-module"), name} + arguments);
    if (!answer) return -1;
    bool ok = false;
    // pactl prints the new module's index: "25\n" trims to 25, and anything that is not a number
    // gives -1.
    const int index = answer->trimmed().toInt(&ok);
    return ok ? index : -1;
}

int PrivateAudioServer::loadModuleLine(const QString& line) const
{
    // For "module-null-sink sink_name=a channels=2" the name is module-null-sink, and the rest
    // goes to pactl as one argument. A line without a space gives no arguments.
    const QString arguments = line.section(QLatin1Char(' '), 1).trimmed();
    return loadModule(line.section(QLatin1Char(' '), 0, 0), arguments.isEmpty() ? QStringList{} : QStringList{arguments});
}

bool PrivateAudioServer::unloadModule(int index) const
{
    return pactl({QStringLiteral("unload-module"), QString::number(index)}).has_value();
}

int PrivateAudioServer::addNullSink(const QString& name, int channels, const QString& description) const
{
    return loadModuleLine(nullSinkModule(name, description, channels));
}

int PrivateAudioServer::addNullSource(const QString& name, int channels, const QString& description) const
{
    return loadModuleLine(nullSourceModule(name, description, channels));
}

QString PrivateAudioServer::defaultSink() const
{
    // A failed pactl and an empty answer both give an empty name.
    return pactl({QStringLiteral("get-default-sink")}).value_or(QString()).trimmed();
}

QString PrivateAudioServer::defaultSource() const
{
    return pactl({QStringLiteral("get-default-source")}).value_or(QString()).trimmed();
}

bool PrivateAudioServer::setDefaultSink(const QString& name) const
{
    return pactl({QStringLiteral("set-default-sink"), name}).has_value();
}

bool PrivateAudioServer::setDefaultSource(const QString& name) const
{
    return pactl({QStringLiteral("set-default-source"), name}).has_value();
}

namespace {

// The index in "pactl list short sinks|sources" of the line with that name: "index\tname\t...".
int indexIn(const std::optional<QString>& shortList, const QString& name)
{
    if (!shortList) return -1;
    for (const QString& line : shortList->split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // For the line "3\tnull1\t..." and the name null1 this returns 3. Lines with fewer than
        // two fields, such as the empty last one, are skipped.
        if (fields.size() > 1 && fields[1] == name) return fields[0].toInt();
    }
    return -1;
}

} // namespace

int PrivateAudioServer::sinkIndex(const QString& name) const
{
    return indexIn(pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}), name);
}

} // namespace testsupport
