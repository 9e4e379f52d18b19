#pragma once
// One background program a test helper owns: started with a given environment, its output
// appended to a log file, killed when the test program ends in any way, and ended politely
// (SIGTERM, then SIGKILL) when the object goes.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

namespace testsupport {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program (ending a previous run first); false when it could not be started.
    bool start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
               const QString& workingFolder, const QString& logFile);
    void stop();           // SIGTERM, waited for; SIGKILL when it does not end
    void kill();           // SIGKILL, as a crash
    void signal(int number) const;
    bool isRunning() const;
    qint64 processId() const; // 0 when not running

private:
    std::unique_ptr<QProcess> process_;
};

} // namespace testsupport
