/*
 * Runs a private PipeWire stack as child processes that log into the server's folder: a session
 * bus, one jackd for each declared card, then pipewire, wireplumber and pipewire-pulse.
 * startPart() brings up the bus first and, for pipewire, also the JACK servers and their generated
 * configuration, then waits until the program answers through pw-cli or pactl. start() goes in
 * that order, then waits for WirePlumber's default sink and every card before loading modules.
 * stop, kill and freeze go in reverse order, thaw forward. Cards and nodes are found by parsing
 * pw-cli listings for their properties.
 */
#include "tests/support/PrivatePipeWireServer.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

namespace testsupport {

namespace {

constexpr int kStartTimeoutMs = 20000; // generous: CI may run this on two loaded cores

QString configurationSource()
{
    // The configuration folder comes from a compile-time definition. The constructor links in only
    // its wireplumber subfolder.
    return QStringLiteral(TAVIMOR_PIPEWIRE_TEST_CONFIGURATION);
}

// The JACK server's name: unique on the machine, since JACK servers share /dev/shm, and short,
// since JACK's clients crash on a server name of more than about twenty characters.
QString jackServerName(const QString& folder, int card)
{
    // For the folder /tmp/abcdefghijk and card number 1 this gives "tvabcdefgh-1": the folder name
    // is cut to eight characters.
    return QStringLiteral("tv%1-%2").arg(QFileInfo(folder).fileName().left(8)).arg(card);
}

// The ID of the first object in "pw-cli ls <type>" whose properties hold that line, or -1.
// The listing: "\tid 30, type PipeWire:Interface:Device/3" and then one "\t\tkey = value" line a property.
int objectIdWith(const std::optional<QString>& listing, const QString& property)
{
    if (!listing) return -1;
    // The first block that contains the text wins, so the property line must be specific enough to
    // match one object only. The ID is the number before the block's first comma.
    for (const QString& block : listing->split(QStringLiteral("\tid "), Qt::SkipEmptyParts))
        if (block.contains(property)) return block.section(QLatin1Char(','), 0, 0).toInt();
    return -1;
}

} // namespace

// The runtime folder is made owner-only, as XDG_RUNTIME_DIR expects. WirePlumber's configuration
// is symlinked into the private config home, and pipewire's drop-in folder starts empty for
// writeCardConfiguration().
PrivatePipeWireServer::PrivatePipeWireServer() : PrivateAudioServer(makeTempDir())
{
    QDir folder(this->folder());
    for (const char* sub : {"runtime", "home/.config/pipewire/pipewire.conf.d", "home/.state"})
        folder.mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(runtimeFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::link(configurationSource() + QStringLiteral("/wireplumber"),
                this->folder() + QStringLiteral("/home/.config/wireplumber"));
}

PrivatePipeWireServer::~PrivatePipeWireServer()
{
    // The stack stops first, then the JACK servers as their cards are destroyed, and last the bus
    // every program was started against.
    stop();
    jackCards_.clear();
    bus_.stop();
}

ChildProcess& PrivatePipeWireServer::process(Part part)
{
    return part == Part::pipeWire ? pipeWire_ : part == Part::wirePlumber ? wirePlumber_ : pulse_;
}

const ChildProcess& PrivatePipeWireServer::process(Part part) const
{
    return part == Part::pipeWire ? pipeWire_ : part == Part::wirePlumber ? wirePlumber_ : pulse_;
}

QString PrivatePipeWireServer::busAddress() const
{
    return QStringLiteral("unix:path=") + folder() + QStringLiteral("/bus");
}

QString PrivatePipeWireServer::address() const
{
    // For the folder /tmp/x this gives unix:/tmp/x/runtime/pulse/native, a path below the runtime
    // folder the programs get as XDG_RUNTIME_DIR.
    return QStringLiteral("unix:") + runtimeFolder() + QStringLiteral("/pulse/native");
}

QProcessEnvironment PrivatePipeWireServer::clientEnvironment() const
{
    QProcessEnvironment env = privateEnvironment();
    env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), runtimeFolder());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress());
    env.insert(QStringLiteral("PULSE_SERVER"), address());
    // JACK_NO_START_SERVER stops JACK clients such as jack_lsp from launching a server of their
    // own when the named one is not up.
    env.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
    return env;
}

QString PrivatePipeWireServer::nullSourceModule(const QString& name, const QString& description, int channels) const
{
    QString properties = QStringLiteral("media.class=Audio/Source");
    if (!description.isEmpty()) properties += QStringLiteral(" device.description=\"%1\"").arg(description);
    return QStringLiteral("module-null-sink sink_name=%1 channels=%2 sink_properties='%3'")
        .arg(name)
        .arg(channels)
        .arg(properties);
}

bool PrivatePipeWireServer::startBus()
{
    if (bus_.isRunning()) return true;
    // A leftover socket file is removed first, so the wait below sees the new daemon's socket and
    // not a stale file.
    QFile::remove(folder() + QStringLiteral("/bus"));
    if (!bus_.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                     QStringLiteral("--address=") + busAddress()},
                    privateEnvironment(), folder(), folder() + QStringLiteral("/dbus.log")))
        return false;
    // The bus counts as up once its socket file exists. The second check, passed to pollUntil, is
    // whether the daemon still runs.
    return pollUntil([&] { return QFileInfo::exists(folder() + QStringLiteral("/bus")); }, kStartTimeoutMs,
                     [&] { return bus_.isRunning(); });
}

bool PrivatePipeWireServer::startJackServers()
{
    for (auto& [card, jack] : jackCards_) {
        ChildProcess* server = &jack->server;
        // Servers still running from an earlier start are kept, so restartPipeWire() reuses them
        // and starts only cards declared since.
        if (server->isRunning()) continue;
        const QString name = jackServerOf(card);
        // The dummy driver, at 48000 Hz and 1024 frames a period, needs no sound hardware, and
        // --no-realtime needs no realtime scheduling.
        if (!server->start(QStringLiteral("jackd"),
                           {QStringLiteral("--no-realtime"), QStringLiteral("-n"), name, QStringLiteral("-d"),
                            QStringLiteral("dummy"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-p"),
                            QStringLiteral("1024")},
                           clientEnvironment(), folder(), folder() + QStringLiteral("/jackd-") + card + QStringLiteral(".log")))
            return false;
        // The server counts as up once jack_lsp can reach it by name.
        if (!pollUntil([&] { return run(QStringLiteral("jack_lsp"), {QStringLiteral("-s"), name}).has_value(); },
                       kStartTimeoutMs, [&] { return server->isRunning(); }))
            return false;
    }
    return true;
}

void PrivatePipeWireServer::writeCardConfiguration() const
{
    QString objects;
    for (const auto& [card, jack] : jackCards_) {
        // Each card becomes one spa-device-factory object that names its JACK server, and nofail
        // lets pipewire start even when such a device cannot be made.
        objects += QStringLiteral("  { factory = spa-device-factory\n"
                                  "    args = { factory.name = api.jack.device api.jack.server = \"%1\" }\n"
                                  "    flags = [ nofail ] }\n")
                       .arg(jackServerOf(card));
    }
    // This is rewritten before each pipewire start, so every card declared so far is in it.
    writeFile(folder() + QStringLiteral("/home/.config/pipewire/pipewire.conf.d/jack-cards.conf"),
              QStringLiteral("# Sound cards of this test: one JACK server with the dummy driver each.\n"
                             "context.objects = [\n%1]\n")
                  .arg(objects)
                  .toUtf8());
}

bool PrivatePipeWireServer::pipeWireAnswers() const
{
    // Object 0 is the PipeWire core, so "info 0" succeeds as soon as pipewire accepts a client.
    return run(QStringLiteral("pw-cli"), {QStringLiteral("info"), QStringLiteral("0")}).has_value();
}

bool PrivatePipeWireServer::wirePlumberAnswers() const
{
    // WirePlumber provides the metadata that holds the default devices.
    return objectIdWith(pwCli({QStringLiteral("ls"), QStringLiteral("Metadata")}),
                        QStringLiteral("metadata.name = \"default\"")) >= 0;
}

bool PrivatePipeWireServer::wirePlumberHasChosen() const
{
    const QString sink = defaultSink();
    // A name alone is not enough: the default sink must also be listed by pactl.
    return !sink.isEmpty() && sinkIndex(sink) >= 0;
}

bool PrivatePipeWireServer::cardsListed() const
{
    for (const auto& [card, jack] : jackCards_)
        if (cardIndex(card) < 0) return false;
    return true;
}

bool PrivatePipeWireServer::startPart(Part part)
{
    ChildProcess& program = process(part);
    if (program.isRunning()) return true;
    if (!startBus()) return false;
    // Indexed by the Part value, so this array must keep the enum's order: pipeWire, wirePlumber,
    // pulse.
    static const char* const programs[] = {"pipewire", "wireplumber", "pipewire-pulse"};
    const QString name = QString::fromLatin1(programs[int(part)]);
    if (part == Part::pipeWire) {
        // The JACK servers and the card file must exist before pipewire is launched below.
        if (!startJackServers()) return false;
        writeCardConfiguration();
    }
    if (!program.start(name, {}, clientEnvironment(), folder(), folder() + QLatin1Char('/') + name + QStringLiteral(".log")))
        return false;
    const auto running = [&] { return program.isRunning(); };
    switch (part) {
    case Part::pipeWire:
        return pollUntil([&] { return pipeWireAnswers(); }, kStartTimeoutMs, running);
    case Part::wirePlumber:
        return pollUntil([&] { return wirePlumberAnswers(); }, kStartTimeoutMs, running);
    case Part::pulse:
        return pollUntil([&] { return pactl({QStringLiteral("info")}).has_value(); }, kStartTimeoutMs, running);
    }
    return false;
}

void PrivatePipeWireServer::stopPart(Part part)
{
    process(part).stop();
}

void PrivatePipeWireServer::killPart(Part part)
{
    process(part).kill();
}

void PrivatePipeWireServer::freezePart(Part part)
{
    process(part).signal(SIGSTOP);
}

void PrivatePipeWireServer::thawPart(Part part)
{
    process(part).signal(SIGCONT);
}

bool PrivatePipeWireServer::start(const QStringList& modulesFirst)
{
    // When all three programs already run, this returns at once and modulesFirst is not loaded.
    if (isRunning()) return true;
    for (Part part : {Part::pipeWire, Part::wirePlumber, Part::pulse})
        if (!startPart(part)) return false;
    // pipewire-pulse starts with its placeholder sink, which WirePlumber makes the default.
    if (!pollUntil([&] { return cardsListed() && wirePlumberHasChosen(); }, kStartTimeoutMs)) return false;
    // Stops at the first line that fails to load, and lines loaded before it stay loaded.
    for (const QString& line : modulesFirst)
        if (loadModuleLine(line) < 0) return false;
    // A sink loaded replaces the placeholder sink as the default once WirePlumber has seen it.
    return pollUntil([&] { return wirePlumberHasChosen() && (modulesFirst.isEmpty() || defaultSink() != QStringLiteral("auto_null")); },
                     kStartTimeoutMs);
}

void PrivatePipeWireServer::stop()
{
    // Reverse of the start order, so clients end before the programs they use.
    for (Part part : {Part::pulse, Part::wirePlumber, Part::pipeWire}) stopPart(part);
}

void PrivatePipeWireServer::kill()
{
    for (Part part : {Part::pulse, Part::wirePlumber, Part::pipeWire}) killPart(part);
}

void PrivatePipeWireServer::freeze()
{
    for (Part part : {Part::pulse, Part::wirePlumber, Part::pipeWire}) freezePart(part);
}

void PrivatePipeWireServer::thaw()
{
    // Forward order, so pipewire runs again before its clients resume.
    for (Part part : {Part::pipeWire, Part::wirePlumber, Part::pulse}) thawPart(part);
}

bool PrivatePipeWireServer::isRunning() const
{
    return pipeWire_.isRunning() && wirePlumber_.isRunning() && pulse_.isRunning();
}

bool PrivatePipeWireServer::restartPulse()
{
    stopPart(Part::pulse);
    return startPart(Part::pulse);
}

bool PrivatePipeWireServer::restartPipeWire()
{
    // wireplumber stops before pipewire and starts after it. Starting pipewire rewrites the card
    // file and starts the JACK servers of any cards declared since.
    stopPart(Part::wirePlumber);
    stopPart(Part::pipeWire);
    return startPart(Part::pipeWire) && startPart(Part::wirePlumber);
}

bool PrivatePipeWireServer::wpctlSetDefault(const QString& name) const
{
    // wpctl takes the PipeWire node ID, not the pactl index, so the name is first looked up with
    // pw-cli.
    const int id = nodeId(name);
    return id >= 0 && wpctl({QStringLiteral("set-default"), QString::number(id)}).has_value();
}

void PrivatePipeWireServer::addJackCard(const QString& card)
{
    auto jack = std::make_unique<JackCard>();
    // Numbers follow the declaration order: the first card is 0, the next 1. A name declared twice
    // keeps its first entry, since emplace does not replace an existing key.
    jack->number = int(jackCards_.size());
    jackCards_.emplace(card, std::move(jack));
}

QString PrivatePipeWireServer::jackServerOf(const QString& card) const
{
    const auto jack = jackCards_.find(card);
    // An unknown card gives an empty server name, so cardName() yields "JACK Client ()" and
    // cardIndex() finds nothing.
    return jack == jackCards_.end() ? QString() : jackServerName(folder(), jack->second->number);
}

QString PrivatePipeWireServer::cardName(const QString& card) const
{
    // The JACK device names itself after its server.
    return QStringLiteral("JACK Client (%1)").arg(jackServerOf(card));
}

int PrivatePipeWireServer::cardIndex(const QString& card) const
{
    return objectIdWith(pwCli({QStringLiteral("ls"), QStringLiteral("Device")}),
                        QStringLiteral("device.name = \"%1\"").arg(cardName(card)));
}

int PrivatePipeWireServer::nodeId(const QString& name) const
{
    return objectIdWith(pwCli({QStringLiteral("ls"), QStringLiteral("Node")}),
                        QStringLiteral("node.name = \"%1\"").arg(name));
}

int PrivatePipeWireServer::addCardEndpoint(const QString& card, const QString& name, const QString& description,
                                           int channels, bool source) const
{
    // device.id ties the new node to the card's PipeWire device. When the card is not listed,
    // nothing is loaded and -1 is returned.
    const int index = cardIndex(card);
    if (index < 0) return -1;
    QString properties = QStringLiteral("device.id=%1").arg(index);
    if (source) properties += QStringLiteral(" media.class=Audio/Source");
    if (!description.isEmpty()) properties += QStringLiteral(" device.description=\"%1\"").arg(description);
    // All properties go in one sink_properties value, for example device.id=42
    // media.class=Audio/Source device.description="USB Mic".
    return loadModule(QStringLiteral("module-null-sink"),
                      {QStringLiteral("sink_name=%1 channels=%2 sink_properties='%3'").arg(name).arg(channels).arg(properties)});
}

int PrivatePipeWireServer::addCardSink(const QString& card, const QString& name, const QString& description,
                                       int channels) const
{
    return addCardEndpoint(card, name, description, channels, false);
}

int PrivatePipeWireServer::addCardSource(const QString& card, const QString& name, const QString& description,
                                         int channels) const
{
    return addCardEndpoint(card, name, description, channels, true);
}

} // namespace testsupport
