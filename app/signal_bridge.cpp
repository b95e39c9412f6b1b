/*
 * Turns POSIX signals into a Qt signal. The handler writes each signal's number as one byte into
 * one end of a socket pair, and a QSocketNotifier on the other end calls readPending on the event
 * loop, which emits received once per byte. The socket pair and the owning process id are
 * file-wide globals, shared by every bridge. The constructor opens the pair before installing
 * handlers, and the destructor restores the default handlers before closing the sockets.
 */
#include "app/signal_bridge.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace qivo {
namespace {

int g_sockets[2] = {-1, -1};
pid_t g_owner = 0;

extern "C" void onSignal(int signalNumber) {
    // A child made by fork() without exec shares the handler but not the program: it ends
    // the way it would have without us.
    if (getpid() != g_owner) {
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    // The interrupted code may be reading errno, and write can overwrite it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // The socket is non-blocking, so when its buffer is full the byte is dropped rather than
    // stalling the handler.
    [[maybe_unused]] const ssize_t written = ::write(g_sockets[0], &byte, 1);
    errno = saved;
}

}  // namespace

SignalBridge::SignalBridge(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent), m_signals(signalNumbers) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_sockets) != 0)
        return;
    g_owner = getpid();
    m_notifier = std::make_unique<QSocketNotifier>(g_sockets[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalBridge::readPending);
    for (int number : m_signals) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
}

SignalBridge::~SignalBridge() {
    for (int number : m_signals)
        std::signal(number, SIG_DFL);
    m_notifier.reset();
    for (int& socket : g_sockets) {
        if (socket >= 0)
            ::close(socket);
        socket = -1;
    }
}

void SignalBridge::readPending() {
    unsigned char byte = 0;
    // One notification can stand for several queued bytes, so this drains them all. The
    // non-blocking read returns -1 once the socket is empty, which ends the loop.
    while (::read(g_sockets[1], &byte, 1) == 1)
        Q_EMIT received(byte);
}

}  // namespace qivo
