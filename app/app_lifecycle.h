#pragma once

// How the program starts and leaves. Every way out — closing the window, the Quit shortcut,
// SIGINT/SIGTERM/SIGHUP, the desktop session logging out — passes through one close decision:
// the Cleaner never asks; the Converter asks its model whether the user may leave and, when
// the answer is yes, discards the unsaved results first.

#include <QObject>
#include <QPointer>
#include <functional>

class QWindow;

namespace qivo {

class AppLifecycle : public QObject {
    Q_OBJECT

public:
    // `cleaner` is the edition; `exit` ends the event loop with a status (QCoreApplication::exit).
    explicit AppLifecycle(bool cleaner, std::function<void(int)> exit = {},
                          QObject* parent = nullptr);

    // Close requests of `window` pass through the close decision from now on.
    void watch(QWindow* window);

    // At launch, the Converter sweeps the session folders that ended processes left behind.
    void didFinishLaunching();

    // The close decision: true when the program may go; the Converter's results are cleared then.
    bool shouldTerminate();

    // Quit as the user asked for it: closes the window through the decision (the program ends
    // with its last window), or ends directly when there is no window. False when refused.
    bool requestQuit();

    // A termination signal asks like Quit. A second SIGINT or SIGTERM after the first was
    // refused, or while the question is open, leaves anyway after clearing the results.
    void handleSignal(int signalNumber);

    // The desktop session is ending: ask when the session lets us interact, and `cancel` the
    // logout when the user stays. Without interaction the results are cleared.
    void commitData(bool mayInteract, const std::function<void()>& cancel);

    // The application is ending: the Converter's results are cleared once more.
    void willTerminate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void clearResults();

    bool m_cleaner;
    std::function<void(int)> m_exit;
    QPointer<QWindow> m_window;
    bool m_deciding = false;
    bool m_signalRefused = false;
    bool m_forced = false;
};

}  // namespace qivo
