#pragma once
// Runs the tavimor executable in folders of its own, over the simulated audio system.

#include <QProcess>
#include <QString>

#include <memory>

namespace apptest {

class AppProcess {
public:
    // A fresh home with data, config and runtime folders.
    AppProcess();
    ~AppProcess();

    const QString& home() const { return home_; }
    QString dataFolder() const { return home_ + QStringLiteral("/data/Tavimor"); }
    QString logText() const;
    // The settings file the application wrote (empty when none).
    QString settingsFile() const;

    // Starts the application; extra environment entries are NAME=value.
    void start(const QStringList& extraEnvironment = {});
    bool waitForLog(const QString& text, int timeoutMs = 30'000) const;
    // Ends the application (SIGTERM) and waits for it.
    void stop();
    QProcess& process() { return *process_; }

private:
    QString home_;
    std::unique_ptr<QProcess> process_;
};

} // namespace apptest
