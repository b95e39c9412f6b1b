#pragma once

// Fails a test program whose main thread stops answering, rather than letting it hang until
// CTest's limit: a thread of its own posts a call to the main thread's event loop every quarter
// of a second, and when none of them has run for `limit`, it says so and ends the program with
// a failure, after the main thread has printed where it stands. Made and destroyed on the main
// thread.

#include <pthread.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

namespace qivo::test {

class Watchdog {
public:
    explicit Watchdog(std::chrono::milliseconds limit);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch();

    std::chrono::milliseconds m_limit;
    pthread_t m_main;
    // Receives the calls on the main thread; calls still queued go with it.
    std::unique_ptr<QObject> m_receiver;
    std::atomic<std::chrono::steady_clock::rep> m_answered;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace qivo::test
