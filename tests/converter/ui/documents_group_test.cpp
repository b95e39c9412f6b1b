// Without LibreOffice Writer the Documents group stays on offer and says, on its card and when
// chosen, what to install; the other groups do not change.

#include <gtest/gtest.h>

#include "converter/ui/converter_model.h"
#include "tests/platform/scoped_variable.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_support.h"

using namespace qivo;

namespace {

const QString install = QStringLiteral(
    "To convert documents, install LibreOffice Writer and its Python bridge (the packages "
    "libreoffice-writer-nogui and python3-uno).");

TEST(DocumentsGroup, WithoutLibreOfficeItSaysWhatToInstall) {
    test::installScriptedDialogs();
    ConverterModel model;
    {
        test::TempFolder nothing;  // a PATH on which no soffice is found
        test::ScopedVariable path("PATH", nothing.path().string());
        const ConvertGroupEntry documents(ConvertGroup::documents, QStringLiteral("documents"));
        EXPECT_EQ(documents.missing(), install);
        model.select(ConvertGroup::documents);
        EXPECT_EQ(model.group(), ConvertGroup::documents);
        EXPECT_EQ(model.message(), install);

        const ConvertGroupEntry images(ConvertGroup::images, QStringLiteral("images"));
        EXPECT_EQ(images.missing(), "");
        model.select(ConvertGroup::images);
        EXPECT_EQ(model.message(), "PNG, JPEG, HEIC, TIFF, GIF, BMP and more");
    }
    // This machine has them (the tests convert documents for real).
    const ConvertGroupEntry documents(ConvertGroup::documents, QStringLiteral("documents"));
    EXPECT_EQ(documents.missing(), "");
    model.select(ConvertGroup::documents);
    EXPECT_EQ(model.message(), "TXT, RTF, HTML, DOC, DOCX and ODT");
}

}  // namespace
