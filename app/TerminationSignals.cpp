/*
 * Routes SIGTERM and SIGINT into the event loop through a socket pair. The handler writes the
 * signal's number as one byte to one end; a socket notifier on the other end wakes readSignal,
 * which emits received for each byte. The destructor restores the earlier handlers before closing
 * the sockets.
 */
#include "app/TerminationSignals.h"

#include "store/Log.h"

#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Two signals, matching the two slots of previous_ in which the old handlers are kept.
constexpr std::array handledSignals{SIGTERM, SIGINT};
// The one thing a signal handler may touch: where it writes the signal's number.
volatile std::sig_atomic_t signalSocket = -1;

void writeSignal(int signal)
{
    // The write may change errno, and the interrupted code may still be reading it.
    const int savedErrno = errno;
    const char byte = char(signal);
    // A full socket already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(signalSocket, &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    // On failure no handler is installed, so the signals keep their earlier action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_.data()) != 0) {
        log(QStringLiteral("⚠️ ERROR - no socket for the quit signals; SIGTERM and SIGINT end the app at once"));
        return;
    }
    ::fcntl(sockets_[0], F_SETFL, ::fcntl(sockets_[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(sockets_[1], F_SETFL, ::fcntl(sockets_[1], F_GETFL) | O_NONBLOCK);
    signalSocket = sockets_[0];
    notifier_ = new QSocketNotifier(sockets_[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);

    struct sigaction action {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    // System calls the signal interrupts are restarted, not failed with EINTR.
    action.sa_flags = SA_RESTART;
    for (std::size_t k = 0; k < handledSignals.size(); ++k) ::sigaction(handledSignals[k], &action, &previous_[k]);
}

TerminationSignals::~TerminationSignals()
{
    // Construction failed and installed nothing, so there is nothing to undo.
    if (sockets_[0] < 0) return;
    // Handlers are restored before the sockets close, so no handler writes to a closed descriptor.
    for (std::size_t k = 0; k < handledSignals.size(); ++k) ::sigaction(handledSignals[k], &previous_[k], nullptr);
    signalSocket = -1;
    notifier_->setEnabled(false);
    ::close(sockets_[0]);
    ::close(sockets_[1]);
}

void TerminationSignals::readSignal()
{
    char byte = 0;
    while (::read(sockets_[1], &byte, 1) == 1) emit received(int(byte));
}
