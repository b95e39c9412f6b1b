#include "tests/support/frame_watch.h"

#include <QQuickWindow>

namespace qivo::test {

FrameWatch::FrameWatch(QQuickWindow& window, QObject* parent) : QObject(parent) {
    m_sinceLast.start();
    // Swaps are announced on the render thread; counting on this thread needs no lock.
    connect(
        &window, &QQuickWindow::frameSwapped, this,
        [this] {
            ++m_count;
            m_sinceLast.restart();
        },
        Qt::QueuedConnection);
}

void FrameWatch::reset() {
    m_count = 0;
    m_sinceLast.restart();
}

}  // namespace qivo::test
