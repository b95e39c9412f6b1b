#pragma once

// Counts the frames a window swaps, for the tests that a still window draws nothing:
//   const frames = QivoTest.watchFrames(view)
//   tryVerify(() => frames.quietFor() >= 500)   // settled
//   frames.reset(); wait(3000); compare(frames.count, 0)

#include <QElapsedTimer>
#include <QObject>

class QQuickWindow;

namespace qivo::test {

class FrameWatch : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count)

public:
    explicit FrameWatch(QQuickWindow& window, QObject* parent = nullptr);

    int count() const { return m_count; }
    // Milliseconds since the last frame, or since the watch began or was reset.
    Q_INVOKABLE qint64 quietFor() const { return m_sinceLast.elapsed(); }
    Q_INVOKABLE void reset();

private:
    int m_count = 0;
    QElapsedTimer m_sinceLast;
};

}  // namespace qivo::test
