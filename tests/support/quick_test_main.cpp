// The main of every QML test program: a private HOME and TMPDIR before the application exists,
// scripted dialogs, the program's QML modules and image providers, and `QivoTest`.

#include <dlfcn.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>
#include <filesystem>
#include <memory>

#include "app/engine_setup.h"
#include "platform/dialogs.h"
#include "tests/support/private_root.h"
#include "tests/support/quick_test_support.h"
#include "tests/support/scripted_dialogs.h"

class QivoQuickTestSetup : public QObject {
    Q_OBJECT

public:
    QivoQuickTestSetup() : m_root(qivo::test::makePrivateRoot()) {
#ifdef QIVO_MESA_DRIVER
        // Mesa's driver is unloaded when the display closes; the leak checker then cannot name
        // it in its report and its suppression cannot match. Keep it loaded to the end.
        dlopen(QIVO_MESA_DRIVER, RTLD_NOW | RTLD_NODELETE);
#endif
    }
    ~QivoQuickTestSetup() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

public Q_SLOTS:
    void applicationAvailable() {
        auto dialogs = std::make_unique<qivo::test::ScriptedDialogs>();
        m_support = std::make_unique<qivo::test::QuickTestSupport>(
            QString::fromStdString(m_root.string()), *dialogs);
        qivo::platform::installDialogs(std::move(dialogs));
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        qivo::setUpEngine(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("QivoTest"), m_support.get());
    }

private:
    std::filesystem::path m_root;
    std::unique_ptr<qivo::test::QuickTestSupport> m_support;
};

QUICK_TEST_MAIN_WITH_SETUP(qivo, QivoQuickTestSetup)

#include "quick_test_main.moc"
