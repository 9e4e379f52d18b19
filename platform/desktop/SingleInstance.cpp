/*
 * Finds or makes a private per-user folder, takes a non-blocking flock on a lock file inside it,
 * and then either listens on a local socket there (the holder) or connects to that socket to ask
 * the holder to open its window. prepareFolder runs first, and its path feeds InstanceLock,
 * InstanceServer and requestOpenWindow. The server should only be created once the lock is held,
 * because it removes any socket file already at its path. Both sides compare the one-line request
 * and acknowledgement byte for byte, and kMaxRequestBytes bounds how much the server will buffer
 * while waiting for a line.
 */
#include "platform/desktop/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace single_instance {

namespace {

// How long a connected peer has to finish sending its line before the server aborts it.
constexpr int kRequestTimeoutMs = 2000;
// Cap on bytes buffered without a newline; the request line is far shorter, so more than this
// means the peer is not sending the request.
constexpr qint64 kMaxRequestBytes = 64;

// The errno text in the locale's encoding, for the problem strings below.
QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A folder of this user's, not a link, that no one else may enter.
bool isPrivateFolder(const QString& path, QString* problem)
{
    // lstat, not stat: a symbolic link is reported as a link and so fails the folder test below
    // instead of being followed to its target.
    struct stat entry {};
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0) {
        *problem = QStringLiteral("'%1' cannot be examined (%2)").arg(path, systemError(errno));
        return false;
    }
    if (!S_ISDIR(entry.st_mode)) {
        *problem = QStringLiteral("'%1' is not a folder").arg(path);
        return false;
    }
    if (entry.st_uid != ::geteuid()) {
        *problem = QStringLiteral("'%1' belongs to another user").arg(path);
        return false;
    }
    // Any group or other permission bit counts; for example, mode 0750 has 050 set and is
    // rejected.
    if ((entry.st_mode & 077) != 0) {
        *problem = QStringLiteral("'%1' is open to other users").arg(path);
        return false;
    }
    return true;
}

// The peer runs as this user: the folder keeps others out already, this keeps them out
// should the folder ever be reachable.
bool isSameUser(const QLocalSocket& peer)
{
    // SO_PEERCRED gives the uid of the process at the other end; if the call fails, the peer
    // counts as another user.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(int(peer.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == ::geteuid();
}

} // namespace

QString socketPath(const QString& folder)
{
    return folder + QStringLiteral("/tavimor.socket");
}

Folder prepareFolder(const QString& base, const QString& name)
{
    const QString path = base + QLatin1Char('/') + name;
    // EEXIST is not an error: an entry already at the path is examined below like a new one.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return {std::nullopt, QStringLiteral("'%1' cannot be created (%2)").arg(path, systemError(errno))};
    // A folder of ours that a looser umask or an older copy left open is closed again.
    struct stat entry {};
    const QByteArray native = QFile::encodeName(path);
    // Only a real folder owned by this user has its mode narrowed; anything else is left alone and
    // is rejected by isPrivateFolder.
    if (::lstat(native.constData(), &entry) == 0 && S_ISDIR(entry.st_mode) && entry.st_uid == ::geteuid() &&
        (entry.st_mode & 077) != 0)
        ::chmod(native.constData(), 0700);
    QString problem;
    // The full check runs again after chmod, so a chmod that failed still yields a problem.
    if (!isPrivateFolder(path, &problem)) return {std::nullopt, problem};
    return {path, QString()};
}

Folder prepareFolder()
{
    // The runtime folder is used only when it is set, absolute and already private; otherwise the
    // data folder is used and the runtime folder's problem text is discarded.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString ignored;
    if (!runtime.isEmpty() && runtime.startsWith(QLatin1Char('/')) && isPrivateFolder(runtime, &ignored))
        return prepareFolder(runtime, QStringLiteral("tavimor"));
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // mkpath creates the data folder and its parents; the private subfolder is then made by
    // prepareFolder(base, name).
    if (data.isEmpty() || !QDir().mkpath(data))
        return {std::nullopt, QStringLiteral("neither a private runtime folder nor the data folder '%1' can be used")
                                  .arg(data)};
    return prepareFolder(data, QStringLiteral("instance"));
}

InstanceLock::InstanceLock(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/tavimor.lock"));
    // O_NOFOLLOW makes open fail with ELOOP when the last component is a symbolic link; O_CLOEXEC
    // keeps the descriptor, and so the lock, out of programs this process starts.
    const auto openLockFile = [&path] { return ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); };
    fd_ = openLockFile();
    // A link where the lock file belongs would lock whatever it names, or nothing: it goes,
    // and a file of this user's takes its place.
    if (fd_ < 0 && errno == ELOOP && ::unlink(path.constData()) == 0) fd_ = openLockFile();
    if (fd_ < 0) {
        problem_ = QStringLiteral("'%1' cannot be opened (%2)").arg(QFile::decodeName(path), systemError(errno));
        return;
    }
    int result = -1;
    // LOCK_NB makes flock return EWOULDBLOCK at once when another process holds the lock; the call
    // is repeated only when a signal interrupted it.
    do {
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        held_ = true;
        // The holder's process ID, for a person looking; the lock itself is the flock.
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        // Truncating first means a shorter pid cannot leave digits of a longer old one behind,
        // e.g. "123\n" written over "98765\n". A failed write is ignored because the lock holds
        // without it.
        if (::ftruncate(fd_, 0) == 0) (void)!::pwrite(fd_, pid.constData(), std::size_t(pid.size()), 0);
    } else if (errno != EWOULDBLOCK) {
        problem_ = QStringLiteral("'%1' cannot be locked (%2)").arg(QFile::decodeName(path), systemError(errno));
    }
}

InstanceLock::~InstanceLock()
{
    // Closing the descriptor releases the flock.
    if (fd_ >= 0) ::close(fd_);
}

InstanceServer::InstanceServer(const QString& folder, QObject* parent)
    : QObject(parent), server_(std::make_unique<QLocalServer>())
{
    const QString path = socketPath(folder);
    // Removes a socket file left at the path so that listen does not fail on it.
    QLocalServer::removeServer(path);
    // UserAccessOption limits the socket file to this user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) accept(peer);
    });
    // The outcome is not checked here; callers read isListening() and errorString().
    server_->listen(path);
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::isListening() const
{
    return server_->isListening();
}

QString InstanceServer::errorString() const
{
    return server_->errorString();
}

void InstanceServer::accept(QLocalSocket* peer)
{
    // Connected before the uid check, so any disconnect, whether from the peer or after abort or
    // disconnectFromServer, schedules the socket's deletion.
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    if (!isSameUser(*peer)) {
        peer->abort();
        peer->deleteLater();
        return;
    }
    // A peer that never finishes its line is dropped.
    QTimer::singleShot(kRequestTimeoutMs, peer, [peer] { peer->abort(); });
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] { readRequest(peer); });
    // Data may have arrived before the readyRead connection existed, so it is read now.
    if (peer->bytesAvailable() > 0) readRequest(peer);
}

void InstanceServer::readRequest(QLocalSocket* peer)
{
    // A partial line waits for more data unless it already exceeds the cap.
    if (!peer->canReadLine()) {
        if (peer->bytesAvailable() > kMaxRequestBytes) peer->abort();
        return;
    }
    const QByteArray line = peer->readLine(kMaxRequestBytes + 1);
    // Anything but the exact request line, including a longer line cut short by the read limit, is
    // dropped without a reply.
    if (line != kOpenWindowRequest) {
        peer->abort();
        return;
    }
    peer->write(kAcknowledgement);
    peer->flush();
    peer->disconnectFromServer();
    emit openWindowRequested();
}

bool requestOpenWindow(const QString& folder, int timeoutMs)
{
    // One deadline spans connecting, writing and reading; each wait gets only the time that
    // remains.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPath(folder));
        if (socket.waitForConnected(int(deadline.remainingTime()))) break;
        // A missing socket or a refused connection means the holder has the lock but is not
        // listening yet; any other error ends the attempt at once.
        const bool notListeningYet = socket.error() == QLocalSocket::ServerNotFoundError ||
                                     socket.error() == QLocalSocket::ConnectionRefusedError;
        if (!notListeningYet || deadline.hasExpired()) return false;
        // With a 2000 ms timeout, this pause allows at most about a hundred connection attempts.
        QThread::msleep(20);
    }
    socket.write(kOpenWindowRequest);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return false;
    // A reply can arrive in pieces; canReadLine becomes true only once the newline is in.
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) return false;
    }
    return socket.readLine(kMaxRequestBytes) == kAcknowledgement;
}

} // namespace single_instance
