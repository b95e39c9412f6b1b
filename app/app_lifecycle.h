#pragma once

// How the program starts and leaves. Every way out — closing the window, the Quit shortcut,
// SIGINT/SIGTERM/SIGHUP, the desktop session logging out — passes through one close decision,
// which the edition's leave guard makes. When the guard has to ask the user, the close is
// refused for now and made again once the answer lets the program go; nothing waits for the
// answer in an event loop of its own.

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "core/leave_guard.h"

class QWindow;

namespace qivo {

class AppLifecycle : public QObject {
    Q_OBJECT

public:
    // `guard` decides for the edition and must outlive this; `exit` ends the event loop with a
    // status (QCoreApplication::exit).
    explicit AppLifecycle(LeaveGuard& guard, std::function<void(int)> exit = {},
                          QObject* parent = nullptr);

    // Close requests of `window` pass through the close decision from now on.
    void watch(QWindow* window);

    // The window is up: the edition's launch work (the Converter sweeps stale sessions).
    void didFinishLaunching();

    // Quit as the user asked for it: closes the window through the decision (the program ends
    // with its last window), or ends directly when there is no window and nothing is asked.
    void requestQuit();

    // A termination signal asks like Quit. A second SIGINT or SIGTERM after the user chose to
    // stay, or while the question is open, leaves anyway after discarding the results; so
    // does the first one while the edition's work is interruptible (a conversion).
    void handleSignal(int signalNumber);

    // The desktop session is ending. When nobody needs to be asked, it may go on; otherwise
    // the logout is `cancel`led and the user asked in the window, which closes once they
    // choose to go. Without interaction the results are discarded.
    void commitData(bool mayInteract, const std::function<void()>& cancel);

    // The application is ending: what must not outlive it is discarded once more.
    void willTerminate();

    // Whether the user is being asked on the program's behalf.
    bool asking() const { return m_asking; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Asks the guard. True when the program may go at once; otherwise false, and once the
    // answer lets it go, the program leaves by itself.
    bool mayGoNow();
    void decided(bool go);
    // Closes the window, or ends when there is none.
    void leave();

    LeaveGuard& m_guard;
    std::function<void(int)> m_exit;
    QPointer<QWindow> m_window;
    bool m_asking = false;         // the guard's answer is awaited
    bool m_inRequest = false;      // inside the guard's requestLeave()
    std::optional<bool> m_inline;  // an answer given before requestLeave() returned
    bool m_leaving = false;        // the program goes: closing passes from now on
    bool m_signalling = false;     // a SIGINT or SIGTERM is asking
    bool m_askedBySignal = false;  // the open question came from such a signal
    bool m_signalRefused = false;  // and the user chose to stay
};

}  // namespace qivo
