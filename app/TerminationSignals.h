#pragma once
// SIGTERM (a desktop's logout, a service manager's stop) and SIGINT (Ctrl+C in a terminal) end
// the application the way its Quit row does, so that what waits to be written is handled. The
// handler only writes a byte to a socket; the event loop reads it and quits.

#include <QObject>

#include <array>

#include <csignal>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; the previous ones come back when the object goes.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

signals:
    void received(int signal);

private:
    void readSignal();

    std::array<int, 2> sockets_{-1, -1};
    std::array<struct sigaction, 2> previous_{};
    QSocketNotifier* notifier_ = nullptr;
};
