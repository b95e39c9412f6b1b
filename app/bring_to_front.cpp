#include "app/bring_to_front.h"

#include <QGuiApplication>
#include <QWindow>

namespace qivo {

void bringToFront(QWindow* window, const QString& activationToken) {
    if (!window)
        return;
    // Qt's Wayland shell hands this token to the compositor with the next activation request.
    if (!activationToken.isEmpty() && QGuiApplication::platformName() == QLatin1String("wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
}

}  // namespace qivo
