#pragma once

// For the QML tests (Qt Quick Test): the object the tests reach as `QivoTest`.
//   QivoTest.root / home / tmp       the private folders the test program runs in
//   QivoTest.editionIsCleaner(name)  the edition the program picks when started as `name`
//   QivoTest.answerPanels([["/a"], null])  the next open panels answer these paths (null: cancel)
//   QivoTest.panelCount()            how many open panels were asked
//   QivoTest.resetDialogs()          forgets the script and the record
//   QivoTest.writeFile(path, text)   writes a text file (parent folders made)
//   QivoTest.writeImage(path, width, height, color)  writes an image (format from the extension)
//   QivoTest.exists(path)
//   QivoTest.useWording("C")         installs the program's catalogue as for that locale
//                                    (replacing the one installed before); "" removes it
//   QivoTest.run(program, [args])    runs a program (no shell) and answers its exit status
//   QivoTest.drop(item, [paths])     drags the paths as file URLs (QMimeData::setUrls) over the
//                                    middle of `item` and drops them there, through the window's
//                                    own event delivery; true when the drop landed (not as a move)
//   QivoTest.dropUris(item, [texts]) the same with URL texts as they are ("https://…" too)
//   QivoTest.serverUrl(path)         "http://127.0.0.1:<port>/<path>" of a local server that
//   QivoTest.serverConnections()     counts the connections made to it (made on first use)
//   QivoTest.watchFrames(item)       counts the frames the item's window swaps from now on
//                                    (tests/support/frame_watch.h)
//   QivoTest.watchdog(ms)            from now on the program fails at once when its main thread
//                                    does not answer for `ms` (tests/support/watchdog.h); 0 stops
//   QivoTest.shotFolder              where screenshots go (QIVO_SHOTS), "" when not asked for
//   QivoTest.drawn(item)             asks the item's window for a frame and waits (up to 5 s) until
//                                    one was swapped; false when none came. In place of
//                                    TestCase.waitForRendering, whose signal spy is called on
//                                    the render thread while the main thread may delete it
//   QivoTest.laidOut(item)           waits until the item's window has placed its items (layouts
//                                    and views place them when the window polishes, just before
//                                    it draws); false when that did not happen in 5 s
//   QivoTest.shownWhole(item)        the item shows and is drawn whole: inside its window and
//                                    inside every area above it that clips
//   QivoTest.quit(model)             leaves as Quit does with no window open, through the
//                                    program's close decision for that Converter model
//   QivoTest.terminate(model)        the same for a SIGTERM
//   QivoTest.exits                   how often that decision would have ended the program

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <QVariantList>
#include <memory>

class QQuickItem;
class QUrl;

namespace qivo {
class AppLifecycle;
class ConverterLeaveGuard;
class ConverterModel;
}  // namespace qivo

namespace qivo::test {

class ScriptedDialogs;
class CountingServer;
class Watchdog;

class QuickTestSupport : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString root READ root CONSTANT)
    Q_PROPERTY(QString home READ home CONSTANT)
    Q_PROPERTY(QString tmp READ tmp CONSTANT)
    Q_PROPERTY(QString shotFolder READ shotFolder CONSTANT)
    Q_PROPERTY(int exits READ exits NOTIFY exitsChanged)

public:
    QuickTestSupport(QString root, ScriptedDialogs& dialogs, QObject* parent = nullptr);
    ~QuickTestSupport() override;

    QString root() const { return m_root; }
    QString home() const { return m_root + QStringLiteral("/home"); }
    QString tmp() const { return m_root + QStringLiteral("/tmp"); }
    QString shotFolder() const { return qEnvironmentVariable("QIVO_SHOTS"); }

    Q_INVOKABLE bool editionIsCleaner(const QString& programName) const;
    Q_INVOKABLE void answerPanels(const QVariantList& answers);
    Q_INVOKABLE int panelCount() const;
    Q_INVOKABLE void resetDialogs();
    Q_INVOKABLE bool writeFile(const QString& path, const QString& text) const;
    Q_INVOKABLE bool writeImage(const QString& path, int width, int height,
                                const QColor& color) const;
    Q_INVOKABLE bool exists(const QString& path) const;
    Q_INVOKABLE bool useWording(const QString& localeName);
    Q_INVOKABLE int run(const QString& program, const QStringList& arguments) const;
    Q_INVOKABLE bool drop(QQuickItem* item, const QStringList& paths) const;
    Q_INVOKABLE bool dropUris(QQuickItem* item, const QStringList& uris) const;
    Q_INVOKABLE QString serverUrl(const QString& path);
    Q_INVOKABLE int serverConnections() const;
    Q_INVOKABLE QObject* watchFrames(QQuickItem* item) const;
    Q_INVOKABLE void watchdog(int milliseconds);
    Q_INVOKABLE bool drawn(QQuickItem* item) const;
    Q_INVOKABLE bool laidOut(QQuickItem* item) const;
    Q_INVOKABLE bool shownWhole(QQuickItem* item) const;
    Q_INVOKABLE void quit(qivo::ConverterModel* model);
    Q_INVOKABLE void terminate(qivo::ConverterModel* model);
    int exits() const { return m_exits; }

Q_SIGNALS:
    void exitsChanged();

private:
    // The program's way out for `model`, made anew for another model.
    AppLifecycle& lifecycleFor(ConverterModel* model);

    bool deliverDrop(QQuickItem* item, const QList<QUrl>& urls) const;

    QString m_root;
    ScriptedDialogs& m_dialogs;
    QPointer<QTranslator> m_wording;
    std::unique_ptr<CountingServer> m_server;
    std::unique_ptr<Watchdog> m_watchdog;
    QPointer<ConverterModel> m_leavingModel;
    std::unique_ptr<ConverterLeaveGuard> m_guard;
    std::unique_ptr<AppLifecycle> m_lifecycle;
    int m_exits = 0;
};

}  // namespace qivo::test
