#pragma once
// A private PipeWire stack for tests and benchmarks, as a desktop runs it: pipewire,
// wireplumber (the session manager, which chooses and remembers the default devices) and
// pipewire-pulse (the PulseAudio server Tavimor talks to), on a private runtime folder and a
// private session bus, with the configuration in tests/support/pipewire/ (no sound hardware
// needed). Works as root too. Everything is ended when the object goes, and killed when the
// test program ends in any other way.
//
// Devices: null sinks and sources loaded through pipewire-pulse (they go when pipewire-pulse
// or pipewire ends, as a module of a PulseAudio server goes with it).
//
// Sound cards: a JACK server with the dummy driver under a PipeWire device, which
// pipewire-pulse lists as a card; sinks and sources attached to that device by its ID are the
// card's endpoints (libpulse reports the card's index for them). A card with two sinks and one
// source:
//
//     PrivatePipeWireServer server;
//     server.addJackCard("usb");                       // before start()
//     ASSERT_TRUE(server.start());                     // the card is listed once this returns
//     const int speakers = server.addCardSink("usb", "usb_speakers", "USB Speakers");
//     const int line = server.addCardSink("usb", "usb_line", "USB Line Out");
//     const int mic = server.addCardSource("usb", "usb_mic", "USB Microphone");
//     server.cardIndex("usb");                         // its PipeWire device ID
//     server.cardName("usb");                          // its name in "pactl list cards"
//
// A profile switch removes a card's sinks and sources and makes new ones: unload the
// endpoints' modules, wait (a gap of, say, 100 ms, or none), and add them again, the same or
// others, to the same card. Unplugging the card is unloading all its endpoints; the card
// itself stays listed (it holds no endpoint then, as a card with profile "off").
// Several cards: one addJackCard() each. A card declared after start() comes with the next
// restartPipeWire(). The card's ID can change when pipewire restarts: ask cardIndex() again.

#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateAudioServer.h"

#include <map>
#include <memory>

namespace testsupport {

class PrivatePipeWireServer final : public PrivateAudioServer {
public:
    PrivatePipeWireServer();
    ~PrivatePipeWireServer() override;

    AudioServerKind kind() const override { return AudioServerKind::pipeWire; }

    // Starts what is not running of the bus, the cards' JACK servers, pipewire, wireplumber
    // and pipewire-pulse, and waits until pipewire-pulse answers with a default sink chosen by
    // WirePlumber and every card listed; then loads the modules, waits until they are listed.
    bool start(const QStringList& modulesFirst = {}) override;
    // pipewire-pulse, wireplumber and pipewire (the bus and the JACK servers stay, as a
    // desktop session and its hardware do).
    void stop() override;
    void kill() override;
    void freeze() override; // all three programs
    void thaw() override;
    bool isRunning() const override; // all three programs
    qint64 pulseServerProcessId() const override { return pulse_.processId(); }

    // pipewire-pulse alone (its modules, so the null sinks, go with it); pipewire and
    // wireplumber together (as a package upgrade restarts them; pipewire-pulse stays).
    bool restartPulse();
    bool restartPipeWire();

    // "unix:<runtime>/pulse/native".
    QString address() const override;
    QProcessEnvironment clientEnvironment() const override;
    // pipewire-pulse has no module-null-source: a null sink of the media class of a source
    // (not of a virtual source, which WirePlumber's wpctl refuses as a default).
    QString nullSourceModule(const QString& name, const QString& description = {}, int channels = 2) const override;

    // Makes the sink or source of that name the default with "wpctl set-default", as
    // GNOME's and KDE's sound settings do on PipeWire; false when none is listed or wpctl failed.
    bool wpctlSetDefault(const QString& name) const;

    // Declares a sound card, made by the next start() (call it before start(), or restart
    // pipewire after it). The name is the test's own; see cardName() for the server's.
    void addJackCard(const QString& card);
    // The card's PipeWire device ID, which endpoints name as device.id; -1 when it is not there.
    int cardIndex(const QString& card) const;
    // The card's name in "pactl list cards" (and its PipeWire device name).
    QString cardName(const QString& card) const;
    // A sink (source) of the card; its module index, or -1.
    int addCardSink(const QString& card, const QString& name, const QString& description = {}, int channels = 2) const;
    int addCardSource(const QString& card, const QString& name, const QString& description = {},
                      int channels = 2) const;

private:
    // The stack's programs, for restarting, stopping or freezing one of them alone.
    enum class Part { pipeWire, wirePlumber, pulse };

    // One program of the stack. startPart waits until it answers: pipewire accepts clients,
    // wireplumber has made the metadata that holds the defaults, pipewire-pulse answers pactl.
    bool startPart(Part part);
    void stopPart(Part part);
    void killPart(Part part);
    void freezePart(Part part);
    void thawPart(Part part);
    std::optional<QString> wpctl(const QStringList& arguments) const { return run(QStringLiteral("wpctl"), arguments); }
    std::optional<QString> pwCli(const QStringList& arguments) const { return run(QStringLiteral("pw-cli"), arguments); }
    // The PipeWire ID of the node (sink or source) of that name, or -1. Not the index pactl
    // shows: pipewire-pulse indexes by the object's serial number.
    int nodeId(const QString& name) const;

    ChildProcess& process(Part part);
    const ChildProcess& process(Part part) const;
    bool startBus();
    bool startJackServers();
    void writeCardConfiguration() const;
    bool pipeWireAnswers() const;
    bool wirePlumberAnswers() const;
    bool wirePlumberHasChosen() const;
    bool cardsListed() const;
    int addCardEndpoint(const QString& card, const QString& name, const QString& description, int channels,
                        bool source) const;
    QString jackServerOf(const QString& card) const;
    QString runtimeFolder() const { return folder() + QStringLiteral("/runtime"); }
    QString busAddress() const;

    ChildProcess bus_;
    ChildProcess pipeWire_;
    ChildProcess wirePlumber_;
    ChildProcess pulse_;
    struct JackCard {
        int number = 0; // in the order declared; names its JACK server
        ChildProcess server;
    };
    std::map<QString, std::unique_ptr<JackCard>> jackCards_; // by the test's card name

};

} // namespace testsupport
