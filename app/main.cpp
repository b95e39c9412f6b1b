#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSessionManager>
#include <csignal>
#include <memory>

#include "app/app_lifecycle.h"
#include "app/engine_setup.h"
#include "app/signal_bridge.h"
#include "app/widget_palette.h"
#include "cleaner/ui/cleaner_leave_guard.h"
#include "converter/ui/converter_leave_guard.h"
#include "core/helpers.h"
#include "platform/dialogs.h"
#include "platform/qt/wording.h"

int main(int argc, char** argv) {
    // The edition comes from the name the program was started as; the application and
    // desktop-file names follow it, so the window's class matches the edition's desktop entry.
    const bool cleaner = qivo::isCleaner();
    const QString id = cleaner ? QStringLiteral("qivo-cleaner") : QStringLiteral("qivo-converter");
    QCoreApplication::setApplicationName(id);
    QGuiApplication::setDesktopFileName(id);

    QApplication application(argc, argv);
    QGuiApplication::setApplicationDisplayName(cleaner ? QStringLiteral("QIVO Cleaner")
                                                       : QStringLiteral("QIVO Converter"));
    QGuiApplication::setWindowIcon(
        QIcon::fromTheme(id, QIcon(QStringLiteral(":/qivo/%1.svg").arg(id))));
    qivo::installWording(application, QLocale::system());
    qivo::applyDarkWidgetPalette(application);
    qivo::platform::installDialogs(qivo::platform::makeScreenDialogs());

    // The Converter's guard asks the process's one model, the one its screen shows.
    std::unique_ptr<qivo::LeaveGuard> guard;
    if (cleaner)
        guard = std::make_unique<qivo::CleanerLeaveGuard>();
    else
        guard = std::make_unique<qivo::ConverterLeaveGuard>(qivo::ConverterModel::shared());
    qivo::AppLifecycle lifecycle(*guard);
    qivo::SignalBridge bridge({SIGINT, SIGTERM, SIGHUP});
    QObject::connect(&bridge, &qivo::SignalBridge::received, &lifecycle,
                     &qivo::AppLifecycle::handleSignal);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &lifecycle,
                     &qivo::AppLifecycle::willTerminate);
#if QT_CONFIG(sessionmanager)
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &lifecycle,
                     [&lifecycle](QSessionManager& manager) {
                         const bool mayInteract = manager.allowsInteraction();
                         lifecycle.commitData(mayInteract, [&manager] { manager.cancel(); });
                         if (mayInteract)
                             manager.release();
                     });
#endif

    QQmlApplicationEngine engine;
    auto* window = qivo::loadMainWindow(engine, cleaner);
    if (!window)
        return 1;
    lifecycle.watch(window);
    window->show();
    lifecycle.didFinishLaunching();
    return application.exec();
}
