#include "app/app_lifecycle.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWindow>
#include <csignal>
#include <exception>

#include "converter/engine/result_session.h"
#include "converter/ui/converter_model.h"

namespace qivo {

AppLifecycle::AppLifecycle(bool cleaner, std::function<void(int)> exit, QObject* parent)
    : QObject(parent), m_cleaner(cleaner), m_exit(std::move(exit)) {
    if (!m_exit)
        m_exit = [](int status) { QCoreApplication::exit(status); };
}

void AppLifecycle::watch(QWindow* window) {
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

void AppLifecycle::didFinishLaunching() {
    if (m_cleaner)
        return;
    try {
        // Making a session sweeps the abandoned ones; its own fresh folder goes at once.
        ResultSession session;
        session.cleanup();
    } catch (const std::exception&) {
        // Nothing to tell: the next session made for a conversion reports its own failure.
    }
}

bool AppLifecycle::shouldTerminate() {
    if (m_cleaner || m_forced)
        return true;
    if (m_deciding)
        return false;  // the question is already on screen
    m_deciding = true;
    const bool may = ConverterModel::shared().canLeave();
    m_deciding = false;
    if (m_forced)
        return true;
    if (!may)
        return false;
    clearResults();
    return true;
}

bool AppLifecycle::requestQuit() {
    if (m_window && m_window->isVisible())
        return m_window->close();
    if (!shouldTerminate())
        return false;
    m_exit(0);
    return true;
}

void AppLifecycle::handleSignal(int signalNumber) {
    const bool insistent = signalNumber == SIGINT || signalNumber == SIGTERM;
    if (insistent && (m_signalRefused || m_deciding)) {
        m_forced = true;
        clearResults();
        m_exit(0);
        return;
    }
    if (!requestQuit() && insistent)
        m_signalRefused = true;
}

void AppLifecycle::commitData(bool mayInteract, const std::function<void()>& cancel) {
    if (m_cleaner)
        return;
    if (!mayInteract) {
        clearResults();
        return;
    }
    if (!shouldTerminate() && cancel)
        cancel();
}

void AppLifecycle::willTerminate() {
    clearResults();
}

void AppLifecycle::clearResults() {
    if (!m_cleaner)
        ConverterModel::shared().clearResults();
}

bool AppLifecycle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close && !shouldTerminate()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qivo
