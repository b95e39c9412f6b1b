/*
 * Routes every way out through mayGoNow(), which asks the LeaveGuard. The guard may answer inside
 * requestLeave(), and then the answer is returned at once. Otherwise it answers later through
 * decided(), which sets m_leaving and closes the window again, so the second Close event passes
 * the filter. The flags m_asking, m_signalling, m_askedBySignal and m_signalRefused carry state
 * between a signal, the open question and a later signal.
 */
#include "app/app_lifecycle.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWindow>
#include <csignal>

namespace qivo {

AppLifecycle::AppLifecycle(LeaveGuard& guard, std::function<void(int)> exit, QObject* parent)
    : QObject(parent), m_guard(guard), m_exit(std::move(exit)) {
    // An empty `exit` falls back to ending Qt's event loop.
    if (!m_exit)
        m_exit = [](int status) { QCoreApplication::exit(status); };
}

void AppLifecycle::watch(QWindow* window) {
    // Only one window is filtered at a time.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

void AppLifecycle::didFinishLaunching() {
    m_guard.launched();
}

bool AppLifecycle::mayGoNow() {
    if (m_leaving)
        return true;
    if (m_asking)
        return false;  // the question is already on screen
    m_asking = true;
    m_askedBySignal = m_signalling;
    m_inline.reset();
    // m_inRequest lets decided() tell an answer given inside requestLeave() from one given later.
    m_inRequest = true;
    // The QPointer drops a late answer that arrives after this object is gone.
    m_guard.requestLeave([self = QPointer(this)](bool go) {
        if (self)
            self->decided(go);
    });
    m_inRequest = false;
    // No answer yet means false; the leave happens later, in decided().
    return m_inline.value_or(false);
}

void AppLifecycle::decided(bool go) {
    m_asking = false;
    if (m_inRequest) {
        m_inline = go;
    } else if (go) {
        // Set before leave(), so the Close event it triggers passes mayGoNow() at once.
        m_leaving = true;
        leave();
    }
    // A refusal arms the forced leave that the next SIGINT or SIGTERM takes in handleSignal().
    if (!go && m_askedBySignal)
        m_signalRefused = true;
}

void AppLifecycle::leave() {
    if (m_window && m_window->isVisible())
        m_window->close();
    else
        m_exit(0);
}

void AppLifecycle::requestQuit() {
    // The close goes through eventFilter(), which asks.
    if (m_window && m_window->isVisible()) {
        m_window->close();
        return;
    }
    if (mayGoNow())
        m_exit(0);
}

void AppLifecycle::handleSignal(int signalNumber) {
    const bool insistent = signalNumber == SIGINT || signalNumber == SIGTERM;
    // SIGHUP is never insistent, so it always asks the way Quit does.
    if (insistent && (m_signalRefused || m_asking || m_guard.interruptible())) {
        m_leaving = true;
        m_guard.discard();
        m_exit(0);
        return;
    }
    m_signalling = insistent;
    requestQuit();
    m_signalling = false;
}

void AppLifecycle::commitData(bool mayInteract, const std::function<void()>& cancel) {
    if (!mayInteract) {
        m_guard.discard();
        return;
    }
    if (!mayGoNow() && cancel)
        cancel();
}

void AppLifecycle::willTerminate() {
    m_guard.discard();
}

bool AppLifecycle::eventFilter(QObject* watched, QEvent* event) {
    // An ignored Close keeps the window open while the answer is awaited.
    if (watched == m_window && event->type() == QEvent::Close && !mayGoNow()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qivo
