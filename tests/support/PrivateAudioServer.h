#pragma once
// What tests need of a private audio server, whichever it is: start, stop, crash, freeze, and
// the devices and defaults a desktop's sound settings would change, driven with pactl. Null
// sinks and sources stand in for devices. Nothing of the machine's own audio is used: every
// server lives in a fresh temporary folder, and command-line clients are pointed at it alone.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <optional>

namespace testsupport {

enum class AudioServerKind { pulseAudio, pipeWire };

// "PulseAudio", "PipeWire": for test names and messages.
const char* audioServerName(AudioServerKind kind);

class PrivateAudioServer {
public:
    virtual ~PrivateAudioServer() = default;
    PrivateAudioServer(const PrivateAudioServer&) = delete;
    PrivateAudioServer& operator=(const PrivateAudioServer&) = delete;

    virtual AudioServerKind kind() const = 0;

    // Starts the server (again, after kill or stop, in the same folder) and waits until it
    // answers; false when it did not come up. Each module line ("name arguments...") is
    // loaded before the method returns, as a desktop's devices are there at login. Use
    // nullSinkModule()/nullSourceModule() for lines that work on every server.
    virtual bool start(const QStringList& modulesFirst = {}) = 0;
    virtual void stop() = 0;   // SIGTERM, waited for
    virtual void kill() = 0;   // SIGKILL, as a crash
    virtual void freeze() = 0; // SIGSTOP: the server stops answering
    virtual void thaw() = 0;   // SIGCONT
    virtual bool isRunning() const = 0;
    // The process that serves libpulse clients (pulseaudio, pipewire-pulse); 0 when none runs.
    virtual qint64 pulseServerProcessId() const = 0;

    // The value of PULSE_SERVER for libpulse clients of this server.
    virtual QString address() const = 0;
    // Points this process's libpulse clients at the server (sets PULSE_SERVER).
    void useForThisProcess() const;
    // The environment that points command-line clients (pactl, wpctl, pw-cli) at this server.
    virtual QProcessEnvironment clientEnvironment() const = 0;

    // Module lines for a null sink or source with that name (and description, when given).
    QString nullSinkModule(const QString& name, const QString& description = {}, int channels = 2) const;
    virtual QString nullSourceModule(const QString& name, const QString& description = {}, int channels = 2) const;

    // Runs a tool against the server: its standard output, or none when it failed.
    std::optional<QString> run(const QString& tool, const QStringList& arguments, int timeoutMs = 10000) const;
    std::optional<QString> pactl(const QStringList& arguments) const { return run(QStringLiteral("pactl"), arguments); }
    // Loads a module; its index, or -1 on failure. A module line as start() takes it also works.
    int loadModule(const QString& name, const QStringList& arguments = {}) const;
    int loadModuleLine(const QString& line) const;
    bool unloadModule(int index) const;
    // A null sink (null source); the module index or -1.
    int addNullSink(const QString& name, int channels = 2, const QString& description = {}) const;
    int addNullSource(const QString& name, int channels = 2, const QString& description = {}) const;

    QString defaultSink() const;
    QString defaultSource() const;
    bool setDefaultSink(const QString& name) const;
    bool setDefaultSource(const QString& name) const;
    // The server's index of the sink of that name, or -1 when none is listed.
    int sinkIndex(const QString& name) const;

    QString folder() const { return folder_; }
    // The end of each program's log in folder(), for a failure message (the folder goes with the test).
    std::string logs() const;

protected:
    explicit PrivateAudioServer(QString folder) : folder_(std::move(folder)) {}
    // HOME, XDG folders and runtime folder below folder(); none of the machine's audio, bus or display.
    QProcessEnvironment privateEnvironment() const;

private:
    QString folder_;
};

// A private server of that kind, not started yet.
std::unique_ptr<PrivateAudioServer> makePrivateAudioServer(AudioServerKind kind);

} // namespace testsupport
