#include "tests/support/watchdog.h"

#include <QMetaObject>
#include <QObject>
#include <cstdio>
#include <cstdlib>

namespace qivo::test {

namespace {

std::chrono::steady_clock::rep now() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

}  // namespace

Watchdog::Watchdog(std::chrono::milliseconds limit)
    : m_limit(limit), m_receiver(std::make_unique<QObject>()), m_answered(now()) {
    m_thread = std::thread([this] { watch(); });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(m_mutex);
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
        const auto silent = std::chrono::steady_clock::duration(now() - m_answered.load());
        if (silent > m_limit) {
            std::fprintf(
                stderr, "FAIL! The main thread has not answered for %lld ms: it is stuck.\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(silent).count()));
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
    }
}

}  // namespace qivo::test
