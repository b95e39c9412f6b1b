#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSessionManager>
#include <QUrl>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>
#include <utility>

#include "app/app_lifecycle.h"
#include "app/command_line.h"
#include "app/desktop_choosers.h"
#include "app/engine_setup.h"
#include "app/file_opener.h"
#include "app/signal_bridge.h"
#include "app/single_instance.h"
#include "app/widget_palette.h"
#include "cleaner/ui/cleaner_leave_guard.h"
#include "converter/ui/converter_leave_guard.h"
#include "converter/ui/converter_model.h"
#include "core/helpers.h"
#include "platform/dialogs.h"
#include "platform/qt/wording.h"
#include "platform/system.h"

namespace {

// Whether Qt will find a display without being told where: a Wayland or an X11 one.
bool displayNamed() {
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

// Named files as file: URIs, so that a window started elsewhere finds them.
QStringList fileUris(const std::vector<std::string>& files) {
    QStringList uris;
    for (const auto& file : files) {
        const QString text = QString::fromLocal8Bit(file.c_str());
        if (qivo::isLocation(text))
            uris << text;
        else
            uris << QUrl::fromLocalFile(QDir::current().absoluteFilePath(text)).toString();
    }
    return uris;
}

// Runs `work` once on the main thread, after `window` has drawn its first frame, or as soon as
// it turns out minimized, where it draws none until it is restored.
void afterFirstFrame(QQuickWindow* window, std::function<void()> work) {
    struct Pending {
        std::function<void()> work;
        QMetaObject::Connection frame, minimized;
    };
    auto pending = std::make_shared<Pending>();
    pending->work = std::move(work);
    const auto run = [pending] {
        QObject::disconnect(pending->frame);
        QObject::disconnect(pending->minimized);
        if (pending->work)
            std::exchange(pending->work, nullptr)();
    };
    // The frame is swapped on the render thread; the work is queued to the window's thread.
    pending->frame =
        QObject::connect(window, &QQuickWindow::frameSwapped, window, run, Qt::QueuedConnection);
    pending->minimized = QObject::connect(window, &QWindow::visibilityChanged, window,
                                          [run](QWindow::Visibility visibility) {
                                              if (visibility == QWindow::Minimized)
                                                  run();
                                          });
}

}  // namespace

int main(int argc, char** argv) {
    // The edition comes from the name the program was started as; the application and
    // desktop-file names follow it, so the window's class matches the edition's desktop entry.
    const bool cleaner = qivo::isCleaner();
    const std::string program = qivo::programIdentifier().value_or("qivo");

    // The command line is read before anything needs a display.
    const auto line =
        qivo::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), cleaner);
    switch (line.action) {
        case qivo::CommandLine::Action::help:
            std::cout << qivo::helpText(program, cleaner);
            return 0;
        case qivo::CommandLine::Action::version:
            std::cout << qivo::versionText(program);
            return 0;
        case qivo::CommandLine::Action::mistake:
            std::cerr << qivo::mistakeText(program, line.mistake);
            return 2;
        case qivo::CommandLine::Action::run:
            break;
    }
    if (!line.platformChosen && !displayNamed()) {
        std::cerr << program
                  << ": cannot open a window: no display (neither WAYLAND_DISPLAY nor DISPLAY is "
                     "set).\n";
        return 1;
    }
    // The launcher's token, read before the platform takes it, for a window already running.
    const QString activationToken = qivo::launchActivationToken();
    const QStringList uris = fileUris(line.files);

    // Before any thread starts.
    qivo::platform::settleEnvironment();
    qivo::chooseRenderer();

    // The desktop's own file choosers: the portal's where one runs.
    if (const auto theme =
            qivo::portalThemeWanted(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()))
        qputenv("QT_QPA_PLATFORMTHEME", QByteArray::fromStdString(*theme));

    const QString id = cleaner ? QStringLiteral("qivo-cleaner") : QStringLiteral("qivo-converter");
    QCoreApplication::setApplicationName(id);
    QCoreApplication::setApplicationVersion(QStringLiteral(QIVO_VERSION));
    QGuiApplication::setDesktopFileName(id);

    QApplication application(argc, argv);

    // One window per edition: a start while the edition runs hands its files over and ends.
    qivo::SingleInstance instance(cleaner ? QStringLiteral("org.qivo.cleaner")
                                          : QStringLiteral("org.qivo.converter"));
    if (instance.claim(uris, activationToken) == qivo::SingleInstance::Role::handedOver)
        return 0;

    // The font list (fontconfig's configuration and caches) is read on another thread while the
    // window's QML loads, which leaves the main thread waiting; otherwise the first text reads it
    // there. QFontDatabase is thread-safe; the thread ends (or is waited for) before the
    // application does.
    const std::jthread fontList([] { QFontDatabase::families(); });

    QGuiApplication::setApplicationDisplayName(cleaner ? QStringLiteral("QIVO Cleaner")
                                                       : QStringLiteral("QIVO Converter"));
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
    // What can wait for the window's first frame does: the icon's lookup in the desktop's icon
    // theme (with the SVG icon engine it loads) and the Converter's sweep of stale sessions
    // would otherwise hold that frame back.
    afterFirstFrame(window, [id, &lifecycle] {
        QGuiApplication::setWindowIcon(
            QIcon::fromTheme(id, QIcon(QStringLiteral(":/qivo/%1.svg").arg(id))));
        lifecycle.didFinishLaunching();
    });
    window->show();

    qivo::answerOtherStarts(instance, window, cleaner ? nullptr : &qivo::ConverterModel::shared());
    // This start's own files take the same road as those a later start hands over.
    if (!uris.isEmpty())
        instance.open(uris, {});
    return application.exec();
}
