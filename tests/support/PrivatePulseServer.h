#pragma once
// A private pulseaudio for tests and benchmarks: its own socket, home and runtime folders
// in a fresh temporary folder, no configuration of the machine, no D-Bus. The server is
// ended when the object goes.

#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateAudioServer.h"

namespace testsupport {

class PrivatePulseServer final : public PrivateAudioServer {
public:
    PrivatePulseServer();
    ~PrivatePulseServer() override;

    AudioServerKind kind() const override { return AudioServerKind::pulseAudio; }
    // Modules given are loaded before clients can connect.
    bool start(const QStringList& modulesFirst = {}) override;
    void stop() override { process_.stop(); }
    void kill() override { process_.kill(); }
    void freeze() override;
    void thaw() override;
    bool isRunning() const override { return process_.isRunning(); }
    qint64 pulseServerProcessId() const override { return process_.processId(); }

    // "unix:<folder>/native".
    QString address() const override;
    QProcessEnvironment clientEnvironment() const override;

private:
    ChildProcess process_;
};

} // namespace testsupport
