/*
 * Runs a thread that posts a queued call every 250 ms to the event loop of the thread that built
 * the watchdog, and measures how long since such a call last ran. Past the limit it prints the
 * gap, has the stuck thread print its stack through SIGUSR2, waits a second and exits with
 * failure. The destructor stops and joins the thread.
 */
#include "tests/support/watchdog.h"

#include <execinfo.h>
#include <unistd.h>
#include <QMetaObject>
#include <QObject>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace qivo::test {

namespace {

// Raw steady-clock ticks, so the time fits in the atomic that both threads share.
std::chrono::steady_clock::rep now() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// On the stuck main thread: its stack, to standard error.
void printStack(int) {
    void* frames[64];
    const int count = backtrace(frames, 64);
    static const char title[] = "The main thread stands here:\n";
    [[maybe_unused]] const auto written = write(STDERR_FILENO, title, sizeof title - 1);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

}  // namespace

Watchdog::Watchdog(std::chrono::milliseconds limit)
    : m_limit(limit),
      m_main(pthread_self()),
      m_receiver(std::make_unique<QObject>()),
      m_answered(now()) {
    m_thread = std::thread([this] { watch(); });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so the wait's predicate cannot miss it between its check and its
        // sleep.
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void Watchdog::watch() {
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stop; })) {
        QMetaObject::invokeMethod(
            m_receiver.get(), [this] { m_answered = now(); }, Qt::QueuedConnection);
        // The call posted this round has not run yet, so the gap counts from the last one that
        // did.
        const auto silent = std::chrono::steady_clock::duration(now() - m_answered.load());
        if (silent > m_limit) {
            std::fprintf(
                stderr, "FAIL! The main thread has not answered for %lld ms: it is stuck.\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(silent).count()));
            std::fflush(stderr);
            std::signal(SIGUSR2, printStack);
            pthread_kill(m_main, SIGUSR2);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            // _Exit runs no destructors, so this thread is never joined.
            std::_Exit(EXIT_FAILURE);
        }
    }
}

}  // namespace qivo::test
