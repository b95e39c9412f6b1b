// How Qt Quick draws: its own software renderer only where no graphics processor is there to
// draw with, and never against a renderer the user named.

#include <QQuickWindow>

#include <gtest/gtest.h>

#include "app/engine_setup.h"
#include "platform/system.h"
#include "tests/platform/scoped_variable.h"

using namespace qivo;

TEST(Renderer, SoftwareWhereOpenGLWouldDrawInSoftwareUnlessTheUserChose) {
    test::ScopedVariable device("QMLSCENE_DEVICE", std::nullopt);
    test::ScopedVariable rhi("QSG_RHI_BACKEND", std::nullopt);
    // OpenGL told to draw in software: as good as no graphics processor.
    test::ScopedVariable software("LIBGL_ALWAYS_SOFTWARE", "1");
    EXPECT_FALSE(platform::graphicsProcessorPresent());
    // The software renderer is a scene graph back end of its own.
    const QString before = QQuickWindow::sceneGraphBackend();
    ASSERT_NE(before, QStringLiteral("software"));
    {
        // A renderer the user named is left as it is.
        test::ScopedVariable named("QT_QUICK_BACKEND", "rhi");
        EXPECT_FALSE(chooseRenderer());
        EXPECT_EQ(QQuickWindow::sceneGraphBackend(), before);
    }
    test::ScopedVariable none("QT_QUICK_BACKEND", std::nullopt);
    EXPECT_TRUE(chooseRenderer());
    EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
}
