#pragma once
// One Tavimor per user. The first start holds an exclusive lock in a folder only the user can
// enter and listens on a local socket beside it; a later start finds the lock held and asks
// the running one, over the socket, to open its menu-bar window, as starting an application
// that already runs does on a desktop. The kernel drops the lock with the process that held
// it, so a process that was killed leaves nothing that blocks the next start.

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace single_instance {

// The one request a running instance answers, and its answer (each one line).
inline constexpr char kOpenWindowRequest[] = "open-menu-bar-window\n";
inline constexpr char kAcknowledgement[] = "ok\n";

// The private folder of the guard: "tavimor" in $XDG_RUNTIME_DIR when that is a folder of
// this user's that no one else may enter, else "instance" in the application data folder.
// Created (mode 0700) when missing. nullopt, with the reason, when no safe folder can be had.
struct Folder {
    std::optional<QString> path;
    QString problem;
};
Folder prepareFolder();
// The same for a given base folder (tests).
Folder prepareFolder(const QString& base, const QString& name);

// The exclusive lock: an flock() on "tavimor.lock" in the folder, held while this lives. The
// file is opened without following links; a link in its place is replaced by a file.
class InstanceLock {
public:
    // Tries once, without waiting. isHeld() tells whether this process got it.
    explicit InstanceLock(const QString& folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool isHeld() const { return held_; }
    // Why the lock could not be tried (empty when another process simply holds it).
    const QString& problem() const { return problem_; }

private:
    int fd_ = -1;
    bool held_ = false;
    QString problem_;
};

// The listening side of the running instance. Accepts connections from processes of the
// same user only; a peer that sends the open request gets the acknowledgement and
// openWindowRequested() is emitted; anything else is dropped unanswered.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    // Listens at "tavimor.socket" in the folder; the caller must hold the lock (a socket
    // file left by a killed instance is removed first).
    explicit InstanceServer(const QString& folder, QObject* parent = nullptr);
    ~InstanceServer() override;

    bool isListening() const;
    QString errorString() const;

signals:
    void openWindowRequested();

private:
    void accept(QLocalSocket* peer);
    void readRequest(QLocalSocket* peer);
    std::unique_ptr<QLocalServer> server_;
};

// Asks the instance listening in the folder to open its menu-bar window; true when it
// acknowledged within the time. Retries while the socket is not there yet (the running
// instance takes the lock just before it listens).
bool requestOpenWindow(const QString& folder, int timeoutMs);

QString socketPath(const QString& folder);

} // namespace single_instance
