/*
 * Gives QML tests one object through which they reach into the running program: it scripts and
 * reads the shared ScriptedDialogs, writes files and images, runs programs, sends drops through a
 * window's own event delivery, waits for frames or polish, and drives the program's quit path. The
 * translator, counting server, watchdog and lifecycle are made only on first use and kept until
 * replaced or until this object goes away. The lifecycle is bound to one ConverterModel and
 * rebuilt when another model is passed. Its exit callback counts exits and emits exitsChanged.
 */
#include "tests/support/quick_test_support.h"

#include <QtQuickTest/quicktest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QMimeData>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <csignal>

#include "app/app_lifecycle.h"
#include "converter/ui/converter_leave_guard.h"
#include "core/helpers.h"
#include "platform/qt/wording.h"
#include "platform/system.h"
#include "tests/support/counting_server.h"
#include "tests/support/frame_watch.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/watchdog.h"

namespace qivo::test {
namespace {

// mkpath also answers true when the folder is already there, so writing into an existing folder
// does not fail.
bool makeParent(const QString& path) {
    return QDir().mkpath(QFileInfo(path).absolutePath());
}

}  // namespace

QuickTestSupport::QuickTestSupport(QString root, ScriptedDialogs& dialogs, QObject* parent)
    : QObject(parent), m_root(std::move(root)), m_dialogs(dialogs) {}

QuickTestSupport::~QuickTestSupport() = default;

bool QuickTestSupport::editionIsCleaner(const QString& programName) const {
    return qivo::editionIsCleaner(programName.toStdString());
}

// Appends to the script without replacing it. A null entry becomes a cancel, and any other entry
// is read as a list of paths, so [["/a", "/b"], null] queues one two-path answer and then one
// cancel.
void QuickTestSupport::answerPanels(const QVariantList& answers) {
    for (const QVariant& answer : answers) {
        if (answer.isNull()) {
            m_dialogs.panelAnswers.push_back(std::nullopt);
            continue;
        }
        std::vector<std::string> paths;
        for (const QVariant& path : answer.toList())
            paths.push_back(path.toString().toStdString());
        m_dialogs.panelAnswers.push_back(std::move(paths));
    }
}

int QuickTestSupport::panelCount() const {
    return static_cast<int>(m_dialogs.panels.size());
}

// Clears both the record and the script, but not holdPanels or panels already held open.
void QuickTestSupport::resetDialogs() {
    m_dialogs.panels.clear();
    m_dialogs.panelAnswers.clear();
}

bool QuickTestSupport::writeFile(const QString& path, const QString& text) const {
    QFile file(path);
    // The && order makes the parent folder before the file is opened, and truncates any earlier
    // content. An empty text still counts as written.
    return makeParent(path) && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(text.toUtf8()) >= 0;
}

bool QuickTestSupport::writeImage(const QString& path, int width, int height,
                                  const QColor& color) const {
    // ARGB32 keeps the colour's alpha. QImage::save picks the file format from the path's
    // extension.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return makeParent(path) && image.save(path);
}

bool QuickTestSupport::exists(const QString& path) const {
    return QFileInfo::exists(path);
}

int QuickTestSupport::run(const QString& program, const QStringList& arguments) const {
    std::vector<std::string> args;
    for (const QString& argument : arguments)
        args.push_back(argument.toStdString());
    return platform::runProcess(program.toStdString(), args).status;
}

bool QuickTestSupport::deliverDrop(QQuickItem* item, const QList<QUrl>& urls) const {
    QQuickWindow* window = item ? item->window() : nullptr;
    if (!window)
        return false;
    // Scene coordinates are window coordinates. For example, an item 100×40 whose top-left lies at
    // scene (10, 20) is hit at (60, 40).
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QMimeData data;
    data.setUrls(urls);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // Enter, move and drop go to the same point in this order. sendEvent is synchronous, so the
    // QMimeData on the stack outlives all three.
    QDragEnterEvent enter(at.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    // A drop that the target turned into a move counts as not landed.
    return drop.isAccepted() && drop.dropAction() != Qt::IgnoreAction &&
           drop.dropAction() != Qt::MoveAction;
}

bool QuickTestSupport::drop(QQuickItem* item, const QStringList& paths) const {
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.push_back(QUrl::fromLocalFile(path));
    return deliverDrop(item, urls);
}

QObject* QuickTestSupport::watchFrames(QQuickItem* item) const {
    QQuickWindow* window = item ? item->window() : nullptr;
    if (!window)
        return nullptr;
    auto* watch = new FrameWatch(*window);
    // The QML garbage collector deletes the watch once the test drops its last reference.
    QQmlEngine::setObjectOwnership(watch, QQmlEngine::JavaScriptOwnership);
    return watch;
}

bool QuickTestSupport::drawn(QQuickItem* item) const {
    QQuickWindow* window = item ? item->window() : nullptr;
    if (!window)
        return false;
    // Counted on this thread (the watch's connection is queued), so nothing runs on the render
    // thread that this function's end could pull away from under it.
    const FrameWatch watch(*window);
    // Asks for a frame. qWaitFor keeps processing events while it waits, so the queued frame
    // counts reach the watch before the 5000 ms run out.
    window->update();
    return QTest::qWaitFor([&watch] { return watch.count() > 0; }, 5000);
}

bool QuickTestSupport::laidOut(QQuickItem* item) const {
    // Until then a click at the place of a button that a layout has not placed yet lands on
    // whatever lies there (often another button of the same row, all still at its start).
    return item && item->window() && QQuickTest::qWaitForPolish(item->window());
}

AppLifecycle& QuickTestSupport::lifecycleFor(ConverterModel* model) {
    // A lifecycle is rebuilt when none exists yet or when a different model is passed, and is
    // reused for repeated calls with the same model.
    if (!m_lifecycle || m_leavingModel != model) {
        // The old lifecycle holds a reference to the old guard, so it must go before m_guard is
        // replaced.
        m_lifecycle.reset();
        m_leavingModel = model;
        m_guard = std::make_unique<ConverterLeaveGuard>(*model);
        m_lifecycle = std::make_unique<AppLifecycle>(*m_guard, [this](int) {
            ++m_exits;
            Q_EMIT exitsChanged();
        });
    }
    return *m_lifecycle;
}

void QuickTestSupport::quit(ConverterModel* model) {
    if (model)
        lifecycleFor(model).requestQuit();
}

void QuickTestSupport::terminate(ConverterModel* model) {
    // Passes SIGTERM straight to handleSignal, as if the signal had arrived, without sending any
    // real signal.
    if (model)
        lifecycleFor(model).handleSignal(SIGTERM);
}

bool QuickTestSupport::shownWhole(QQuickItem* item) const {
    QQuickWindow* window = item ? item->window() : nullptr;
    if (!window || !item->isVisible())
        return false;
    // Half a pixel of slack for edges that fall between pixels.
    const QRectF box = item->mapRectToScene(item->boundingRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Because of the slack, an item spanning x 0 to 100 in a window 100 wide gives a box from 0.5
    // to 99.5 and counts as inside.
    if (!QRectF(0, 0, window->width(), window->height()).contains(box))
        return false;
    // Only ancestors that clip are checked. An ancestor that does not clip never hides the item.
    for (QQuickItem* above = item->parentItem(); above; above = above->parentItem()) {
        if (above->clip() && !above->mapRectToScene(above->boundingRect()).contains(box))
            return false;
    }
    return true;
}

bool QuickTestSupport::dropUris(QQuickItem* item, const QStringList& uris) const {
    QList<QUrl> urls;
    for (const QString& uri : uris)
        urls.push_back(QUrl(uri));
    return deliverDrop(item, urls);
}

}  // namespace qivo::test

namespace qivo::test {

bool QuickTestSupport::useWording(const QString& localeName) {
    // Deleting the translator nulls the QPointer, so a later call finds nothing to remove.
    if (m_wording) {
        QCoreApplication::removeTranslator(m_wording);
        delete m_wording;
    }
    // An empty name leaves no catalogue installed and counts as success.
    if (localeName.isEmpty())
        return true;
    m_wording = installWording(*QCoreApplication::instance(), QLocale(localeName));
    return m_wording != nullptr;
}

QString QuickTestSupport::serverUrl(const QString& path) {
    // The server starts on the first URL asked for. Before that, serverConnections answers 0.
    if (!m_server)
        m_server = std::make_unique<CountingServer>();
    return m_server->url(path);
}

int QuickTestSupport::serverConnections() const {
    return m_server ? m_server->connections() : 0;
}

void QuickTestSupport::watchdog(int milliseconds) {
    // The old watchdog goes first, so two are never running. A zero or negative time leaves none.
    m_watchdog.reset();
    if (milliseconds > 0)
        m_watchdog = std::make_unique<Watchdog>(std::chrono::milliseconds(milliseconds));
}

}  // namespace qivo::test
