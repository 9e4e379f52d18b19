#pragma once
// A private pulseaudio for tests and benchmarks: its own socket, home and runtime folders
// in a fresh temporary folder, no configuration of the machine, no D-Bus. Null sinks and
// sources stand in for devices. The server is ended when the object goes.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace testsupport {

class PrivatePulseServer {
public:
    PrivatePulseServer();
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    // Starts the server (again, after kill or stop, on the same socket) and waits until it
    // answers; false when it did not come up within a few seconds. Modules given (each "name
    // arguments...") are loaded before clients can connect, as a desktop's devices are.
    bool start(const QStringList& modulesFirst = {});
    void stop();   // SIGTERM, waited for
    void kill();   // SIGKILL, as a crash
    void freeze(); // SIGSTOP: the server stops answering
    void thaw();   // SIGCONT
    bool isRunning() const;

    // "unix:<folder>/native", the value of PULSE_SERVER for clients of this server.
    QString address() const;
    // Points this process's libpulse clients at the server (sets PULSE_SERVER).
    void useForThisProcess() const;

    // Runs pactl against the server: its standard output, or none when it failed.
    std::optional<QString> pactl(const QStringList& arguments) const;
    // Loads a module; its index, or -1 on failure.
    int loadModule(const QString& name, const QStringList& arguments = {}) const;
    bool unloadModule(int index) const;
    // A null sink (null source) of that name, channel count and description; module index or -1.
    int addNullSink(const QString& name, int channels = 2, const QString& description = {}) const;
    int addNullSource(const QString& name, int channels = 2, const QString& description = {}) const;
    QString defaultSink() const;
    QString defaultSource() const;

    QString folder() const { return folder_; }

private:
    QString folder_;
    std::unique_ptr<QProcess> process_;
};

} // namespace testsupport
