/*
 * Wraps one QProcess held in a unique_ptr. start() always ends any earlier run first, and stop()
 * and kill() drop the QProcess whether it ran or not. isRunning() guards signal() and processId(),
 * so a missing or finished process means no signal is sent and the ID is 0.
 */
#include "tests/support/ChildProcess.h"

#include "tests/support/TestSupport.h"

#include <csignal>

namespace testsupport {

bool ChildProcess::start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                         const QString& workingFolder, const QString& logFile)
{
    stop();
    process_ = std::make_unique<QProcess>();
    endWithThisProgram(*process_);
    process_->setProcessEnvironment(environment);
    process_->setWorkingDirectory(workingFolder);
    process_->setStandardOutputFile(logFile, QIODevice::Append);
    process_->setStandardErrorFile(logFile, QIODevice::Append);
    process_->start(program, arguments);
    // Waits up to ten seconds for the launch. Both output streams are appended to one log, so a
    // restart keeps the earlier run's lines.
    return process_->waitForStarted(10000);
}

bool ChildProcess::isRunning() const
{
    return process_ && process_->state() != QProcess::NotRunning;
}

void ChildProcess::signal(int number) const
{
    if (isRunning()) ::kill(pid_t(process_->processId()), number);
}

void ChildProcess::stop()
{
    if (!isRunning()) {
        process_.reset();
        return;
    }
    signal(SIGCONT); // a frozen program cannot end
    process_->terminate();
    if (!process_->waitForFinished(5000)) kill();
    process_.reset();
}

void ChildProcess::kill()
{
    if (isRunning()) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    process_.reset();
}

qint64 ChildProcess::processId() const
{
    return isRunning() ? process_->processId() : 0;
}

} // namespace testsupport
