/*
 * AppProcess gives each run a temporary home with data, config and runtime folders. start launches
 * the executable with the environment testsupport builds for that home, plus any extra entries.
 * logText and settingsFile read the results back from under that home. stop does nothing once the
 * process has ended, so the destructor can call it again after an explicit stop.
 */
#include "tests/app/ProcessFixture.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcessEnvironment>

namespace apptest {

AppProcess::AppProcess() : home_(testsupport::makeTempDir()), process_(std::make_unique<QProcess>())
{
    for (const char* sub : {"data", "config", "runtime"}) QDir(home_).mkpath(QString::fromLatin1(sub));
    // The runtime folder is owner-only (read, write, execute), as an XDG runtime directory must
    // be.
    QFile::setPermissions(home_ + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

AppProcess::~AppProcess()
{
    stop();
}

QString AppProcess::logText() const
{
    QFile file(dataFolder() + QStringLiteral("/log.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString AppProcess::settingsFile() const
{
    // Searches config and its subfolders and returns the first Tavimor.conf it finds.
    QDirIterator files(home_ + QStringLiteral("/config"), {QStringLiteral("Tavimor.conf")}, QDir::Files,
                       QDirIterator::Subdirectories);
    return files.hasNext() ? files.next() : QString();
}

void AppProcess::start(const QStringList& extraEnvironment)
{
    QProcessEnvironment environment = testsupport::tavimorEnvironment(home_);
    // Each entry is split at its first '=': "A=b=c" sets A to "b=c".
    for (const QString& entry : extraEnvironment)
        environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    process_->setProcessEnvironment(environment);
    // The child's stderr goes to the test's stderr; its stdout is discarded.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setStandardOutputFile(QProcess::nullDevice());
    testsupport::endWithThisProgram(*process_);
    process_->start(QStringLiteral(TAVIMOR_EXECUTABLE), {});
    process_->waitForStarted(10'000);
}

bool AppProcess::waitForLog(const QString& text, int timeoutMs) const
{
    // Rereads the whole log on every poll until the text appears or the timeout passes.
    return testsupport::waitUntil([&] { return logText().contains(text); }, timeoutMs);
}

void AppProcess::stop()
{
    if (process_->state() == QProcess::NotRunning) return;
    process_->terminate();
    // If SIGTERM has no effect within ten seconds, the process is killed.
    if (!process_->waitForFinished(10'000)) {
        process_->kill();
        process_->waitForFinished(5'000);
    }
}

} // namespace apptest
