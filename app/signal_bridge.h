#pragma once

// Termination signals as ordinary events: the handler only writes the signal's number to a
// socket pair; a QSocketNotifier reads it on the main thread, where the program can ask the
// user and clear its results safely. One bridge per process.

#include <QObject>
#include <initializer_list>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace qivo {

class SignalBridge : public QObject {
    Q_OBJECT

public:
    // Catches `signalNumbers` from now on, until the bridge goes (defaults are restored then).
    explicit SignalBridge(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~SignalBridge() override;
    SignalBridge(const SignalBridge&) = delete;
    SignalBridge& operator=(const SignalBridge&) = delete;

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPending();

    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<int> m_signals;
};

}  // namespace qivo
