// Opens one file in a window under a private X server and leaves at the first frame that shows
// its content: through our preview viewer ("ours": FilePreview, or MediaPreview for a video,
// with every service the program gives it) or through the plain Qt component alone ("floor": an
// Image, QtPdf's multi-page view, or Qt Multimedia's player and video output; for a text
// document LibreOffice's own conversion to PDF first, with the profile the caller names, then
// that view).
// Usage: preview_probe ours|floor image|pdf|document|video FILE [PROFILE_FOLDER]
// Exits 0 at that frame without tearing anything down, 1 when nothing was shown within 120 s.
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "app/engine_setup.h"

namespace {

// Our viewer, as the preview sheet holds it (the sheet's viewer area is about 800 × 520).
const char* oursQml = R"(
import QtQuick
import QtQuick.Pdf
import Qivo.Converter
Window {
    width: 802; height: 520; visible: true; color: "#1c1c1e"
    FilePreview { id: preview; anchors.fill: parent; url: file }
    readonly property bool shown: {
        const item = preview.content
        if (!item)
            return false
        return kind === "image" ? item.status === Image.Ready : item.ready === true
    }
}
)";

// Our video viewer: its first picture on screen.
const char* oursVideoQml = R"(
import QtQuick
import Qivo.Converter
Window {
    width: 802; height: 520; visible: true; color: "#1c1c1e"
    MediaPreview { id: preview; anchors.fill: parent; url: file }
    readonly property bool shown: preview.output.paintedRect.width > 0
}
)";

const char* floorVideoQml = R"(
import QtQuick
import QtMultimedia
Window {
    width: 802; height: 520; visible: true; color: "#1c1c1e"
    MediaPlayer {
        id: player
        source: Qt.resolvedUrl("file://" + file)
        videoOutput: output
        audioOutput: AudioOutput {}
        onMediaStatusChanged: if (mediaStatus === MediaPlayer.LoadedMedia) pause()
    }
    VideoOutput { id: output; anchors.fill: parent }
    readonly property bool shown: output.sourceRect.width > 0
}
)";

const char* floorImageQml = R"(
import QtQuick
Window {
    width: 802; height: 520; visible: true; color: "#1c1c1e"
    Image {
        id: picture
        anchors.fill: parent
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        sourceSize: Qt.size(width, height)
        source: Qt.resolvedUrl("file://" + file)
    }
    readonly property bool shown: picture.status === Image.Ready
}
)";

const char* floorPdfQml = R"(
import QtQuick
import QtQuick.Pdf
Window {
    width: 802; height: 520; visible: true; color: "#1c1c1e"
    PdfDocument { id: document; source: Qt.resolvedUrl("file://" + file) }
    PdfMultiPageView { id: view; anchors.fill: parent; document: document }
    Component.onCompleted: view.scaleToWidth(width, height)
    readonly property bool shown: document.status === PdfDocument.Ready
                                  && view.currentPageRenderingStatus === Image.Ready
}
)";

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "preview_probe: %s\n", what);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        fail("usage: preview_probe ours|floor image|pdf|document FILE [PROFILE_FOLDER]");
    const bool ours = args[1] == QLatin1String("ours");
    const QString kind = args[2];
    QString file = args[3];

    QTemporaryDir scratch;
    if (!ours && kind == QLatin1String("document")) {
        // LibreOffice's own conversion, then the PDF view.
        if (args.size() < 5)
            fail("a document needs a profile folder");
        QProcess soffice;
        soffice.start(
            QStringLiteral("soffice"),
            {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(args[4]).toString(),
             QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
             QStringLiteral("--outdir"), scratch.path(), file});
        if (!soffice.waitForFinished(120000) || soffice.exitCode() != 0)
            fail("soffice did not convert the document");
        const QString base = QFileInfo(file).completeBaseName();
        file = scratch.path() + QLatin1Char('/') + base + QStringLiteral(".pdf");
    }

    QQmlApplicationEngine engine;
    if (ours)
        qivo::setUpEngine(engine);
    engine.rootContext()->setContextProperty(QStringLiteral("file"), file);
    engine.rootContext()->setContextProperty(QStringLiteral("kind"), kind);
    const bool video = kind == QLatin1String("video");
    const char* qml = ours                             ? (video ? oursVideoQml : oursQml)
                      : video                          ? floorVideoQml
                      : kind == QLatin1String("image") ? floorImageQml
                                                       : floorPdfQml;
    engine.loadData(qml);
    if (engine.rootObjects().isEmpty())
        fail("the QML did not load");
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());

    // The first frame synchronised once the content is there; leave when it is on screen.
    static std::atomic<bool> armed{false};
    QObject::connect(
        window, &QQuickWindow::afterAnimating, window,
        [window] {
            if (window->property("shown").toBool())
                armed = true;
        },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            if (armed)
                std::_Exit(0);
        },
        Qt::DirectConnection);
    // Content that arrives on its own (a picture decoded in the background) asks for no frame
    // in a window that is otherwise still.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, window, [window] { window->update(); });
    poll.start(5);
    QTimer::singleShot(120000, [] { fail("nothing was shown within 120 s"); });
    return app.exec();
}
