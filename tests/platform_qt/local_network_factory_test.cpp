/*
 * Checks that LocalNetworkAccessManager allows only local files that really lie inside its folder,
 * plus data: URLs, and that a request it refuses never reaches the network. CountingServer counts
 * incoming connections so that a refused request can be told from one that merely failed, and a
 * plain QNetworkAccessManager serves as the control. LocalTextDocument is then drawn into an image
 * to show that only the picture from its own folder appears and nothing is fetched.
 */
#include "platform/qt/local_network_factory.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QNetworkReply>
#include <QPainter>
#include <filesystem>

#include "platform/qt/local_text_document.h"
#include "tests/support/counting_server.h"
#include "tests/support/qt_support.h"
#include "tests/support/test_support.h"

using namespace qivo::platform;
using qivo::test::CountingServer;
using qivo::test::TempFolder;

namespace {

// Hands the path over as its native bytes.
QString qs(const std::filesystem::path& path) {
    return QString::fromStdString(path.native());
}

}  // namespace

TEST(LocalNetwork, OnlyFilesInsideTheFolderAreAllowed) {
    TempFolder place;
    const auto session = place / "session";
    qivo::test::writeFile(session / "row" / "page.png", "x");
    qivo::test::writeFile(place / "outside.png", "x");
    // A link inside the folder that points outside it.
    std::filesystem::create_symlink(place / "outside.png", session / "row" / "link.png");
    LocalNetworkAccessManager manager(session, nullptr);
    // ".." is allowed only while the resolved path stays inside; a link out, a missing file, the
    // folder itself, a file URL with a host and every other scheme are refused.
    const struct {
        QUrl url;
        bool allowed;
    } cases[] = {
        {QUrl::fromLocalFile(qs(session / "row" / "page.png")), true},
        {QUrl::fromLocalFile(qs(session / "row" / ".." / "row" / "page.png")), true},
        {QUrl("data:image/png;base64,iVBORw0KGgo="), true},
        {QUrl::fromLocalFile(qs(place / "outside.png")), false},
        {QUrl::fromLocalFile(qs(session / "row" / ".." / ".." / "outside.png")), false},
        {QUrl::fromLocalFile(qs(session / "row" / "link.png")), false},
        {QUrl::fromLocalFile(qs(session / "row" / "missing.png")), false},
        {QUrl::fromLocalFile(qs(session)), false},
        {QUrl("file://server" + qs(session / "row" / "page.png")), false},
        {QUrl("http://127.0.0.1/page.png"), false},
        {QUrl("https://example.org/page.png"), false},
        {QUrl("ftp://example.org/page.png"), false},
        {QUrl("qrc:/page.png"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manager.allows(c.url), c.allowed) << c.url.toString().toStdString();
}

TEST(LocalNetwork, ARefusedRequestNeverReachesTheServer) {
    TempFolder place;
    CountingServer server;
    LocalNetworkFactory factory(place.path());
    // Created with no parent, so unique_ptr owns the manager.
    std::unique_ptr<QNetworkAccessManager> manager(factory.create(nullptr));
    std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(QUrl(server.url("a.png")))));
    ASSERT_TRUE(qivo::test::waitUntil([&] { return reply->isFinished(); }, 10000));
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
    // Gives a late connection attempt 200 ms more to show up before the count is checked.
    qivo::test::spin(200);
    EXPECT_EQ(server.connections(), 0);

    // The same request through a plain manager does arrive: the server really counts.
    QNetworkAccessManager plain;
    std::unique_ptr<QNetworkReply> control(plain.get(QNetworkRequest(QUrl(server.url("a.png")))));
    ASSERT_TRUE(qivo::test::waitUntil([&] { return control->isFinished(); }, 10000));
    // The control shows that the refusal above was not simply an unreachable server.
    EXPECT_EQ(server.connections(), 1);

    // A file inside the folder is read.
    qivo::test::writeFile(place / "inside.txt", "local words");
    std::unique_ptr<QNetworkReply> local(
        manager->get(QNetworkRequest(QUrl::fromLocalFile(qs(place / "inside.txt")))));
    ASSERT_TRUE(qivo::test::waitUntil([&] { return local->isFinished(); }, 10000));
    EXPECT_EQ(local->readAll(), "local words");
}

TEST(LocalTextDocument, ShowsPicturesFromItsFolderAndNothingFromElsewhere) {
    TempFolder place;
    CountingServer server;
    const auto folder = place / "session" / "row";
    std::filesystem::create_directories(folder);
    QImage green(40, 40, QImage::Format_RGB32);
    green.fill(Qt::green);
    green.save(qs(folder / "inside.png"));
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    red.save(qs(place / "outside.png"));

    // Relative image sources resolve against folder.
    LocalTextDocument document(folder);
    // A remote stylesheet, remote images, the outside picture by bare path, by ../.. and by file
    // URL, and a remote table background: only inside.png may be drawn.
    document.setHtml(QStringLiteral(R"(<html><head>
        <link rel="stylesheet" href="%1"></head><body>
        <p>Words</p>
        <img src="inside.png">
        <img src="%2"> <img src="%3"> <img src="../../outside.png">
        <img src="%4">
        <table background="%5"><tr><td>cell</td></tr></table>
        </body></html>)")
                         .arg(server.url("style.css"), server.url("remote.png"),
                              qs(place / "outside.png"),
                              QUrl::fromLocalFile(qs(place / "outside.png")).toString(),
                              server.url("back.png")));
    document.setTextWidth(600);
    // The height comes from the document laid out at width 600, so the whole content fits on the
    // page.
    QImage page(600, static_cast<int>(document.size().height()), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    document.drawContents(&painter);
    painter.end();

    int greenPixels = 0, redPixels = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb pixel = page.pixel(x, y);
            // Exact colours are counted; the white background matches neither.
            greenPixels += pixel == qRgb(0, 255, 0);
            redPixels += pixel == qRgb(255, 0, 0);
        }
    // At least one full 40 × 40 green picture was drawn, and no red pixel at all means no form of
    // the outside picture was loaded.
    EXPECT_GE(greenPixels, 40 * 40);
    EXPECT_EQ(redPixels, 0);
    qivo::test::spin(200);
    // Neither the stylesheet nor any remote image caused a connection.
    EXPECT_EQ(server.connections(), 0);
}
