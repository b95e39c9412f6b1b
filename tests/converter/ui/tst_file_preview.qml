import QtQuick
import QtTest
import Qivo.Converter

// The file viewer on real results: pictures of every output format, icons, PDF,
// text and HTML results, and files it cannot show.
Item {
    id: stage
    width: 1100
    height: 800

    PreviewTestCase {
        name: "FilePreview"
        stage: stage

        function test_pictures_show_their_pixels_fitted_data() {
            return ["png", "jpg", "gif", "bmp", "tiff", "heic"].map(f => ({tag: f, format: f}))
        }

        function test_pictures_show_their_pixels_fitted(data) {
            const input = picture(folder("pictures") + "/photo.png", 1200, 800, "#d02020", "#2040d0")
            const model = convert("Images", data.format, [input], {temporary: true})
            const sheet = preview(model)
            compare(sheet.viewer.objectName, "filePreview")
            const image = sheet.viewer.content
            compare(image.objectName, "previewImage")
            tryCompare(image, "status", Image.Ready, 20000)
            // Larger than the view: fitted into it, proportions kept.
            const view = sheet.viewer
            verify(Math.abs(image.paintedWidth - view.width) <= 1
                   || Math.abs(image.paintedHeight - view.height) <= 1,
                   image.paintedWidth + "×" + image.paintedHeight + " in " + view.width + "×"
                   + view.height)
            fuzzyCompare(image.paintedWidth / image.paintedHeight, 1.5, 0.02)
            const cx = Math.round(view.width / 2), cy = Math.round(view.height / 2)
            const quarter = Math.round(image.paintedWidth / 4)
            const shot = lookUntil(view, shot => near(shot, cx - quarter, cy, "#d02020")
                                                 && near(shot, cx + quarter, cy, "#2040d0"))
            verify(near(shot, cx - quarter, cy, "#d02020"), describe(shot, cx - quarter, cy))
            verify(near(shot, cx + quarter, cy, "#2040d0"), describe(shot, cx + quarter, cy))
        }

        function test_a_picture_too_large_for_qt_is_decoded_at_the_size_shown_data() {
            return [{tag: "bmp"}, {tag: "gif"}]
        }

        // 12000 × 9000 pixels take more than Qt's readers may allocate.
        function test_a_picture_too_large_for_qt_is_decoded_at_the_size_shown(data) {
            const input = picture(folder("huge") + "/seed.png", 40, 30, "#808080")
            const model = convert("Images", data.tag, [input], {temporary: true})
            const row = model.results[0].substring(0, model.results[0].lastIndexOf("/"))
            const huge = row + "/huge." + data.tag
            tool("ffmpeg", ["-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                            "-i", "color=c=0x2040d0:size=12000x9000", "-frames:v", "1",
                            "-pix_fmt", data.tag === "gif" ? "pal8" : "bgr24", huge])
            const sheet = preview(model, [huge])
            compare(sheet.viewer.kind, "decoded")
            const image = sheet.viewer.content
            // ImageMagick reads a BMP for the image service: seconds for one this large.
            tryCompare(image, "status", Image.Ready, 240000)
            const view = sheet.viewer
            verify(image.implicitWidth <= Math.ceil(view.width * Screen.devicePixelRatio),
                   "decoded at the size shown: " + image.implicitWidth)
            fuzzyCompare(image.paintedWidth / image.paintedHeight, 12000 / 9000, 0.02)
            const shot = lookUntil(view, shot => near(shot, view.width / 2, view.height / 2,
                                                      "#2040d0"))
            verify(near(shot, view.width / 2, view.height / 2, "#2040d0"),
                   describe(shot, view.width / 2, view.height / 2))
        }

        function test_a_small_picture_is_never_enlarged() {
            const input = picture(folder("small") + "/dot.png", 40, 30, "#20a020")
            const sheet = preview(convert("Images", "png", [input], {temporary: true}))
            const image = sheet.viewer.content
            tryCompare(image, "status", Image.Ready, 20000)
            compare(image.paintedWidth, 40)
            compare(image.paintedHeight, 30)
        }

        function test_icons_show_their_largest_entry() {
            const input = picture(folder("icon") + "/logo.png", 1200, 1200, "#30b030")
            const icns = convert("App icons", "icns", [input], {temporary: true})
            let sheet = preview(icns)
            let image = sheet.viewer.content
            tryCompare(image, "status", Image.Ready, 20000)
            // The 1024 entry fitted into the view: taller than the 512 entry could be.
            verify(sheet.viewer.height > 540, "the view is taller than 512: " + sheet.viewer.height)
            compare(image.implicitHeight, Math.floor(sheet.viewer.height))
            let shot = lookUntil(sheet.viewer, shot => near(shot, sheet.viewer.width / 2,
                                                            sheet.viewer.height / 2, "#30b030"))
            verify(near(shot, sheet.viewer.width / 2, sheet.viewer.height / 2, "#30b030"),
                   describe(shot, sheet.viewer.width / 2, sheet.viewer.height / 2))

            const ico = convert("App icons", "ico", [input], {temporary: true})
            sheet = preview(ico)
            image = sheet.viewer.content
            tryCompare(image, "status", Image.Ready, 20000)
            compare(image.implicitWidth, 256)
            compare(image.implicitHeight, 256)
        }

        function test_a_pdf_shows_its_pages_fitted_to_the_width() {
            const place = folder("pdf")
            const model = convert("PDF & images", "pdf",
                                  [picture(place + "/one.png", 600, 800, "#c03030"),
                                   picture(place + "/two.png", 600, 800, "#3030c0")],
                                  {combine: true, temporary: true})
            compare(model.results.length, 1)
            const sheet = preview(model)
            const pages = sheet.viewer.content
            compare(pages.objectName, "pdfPages")
            tryVerify(() => pages.ready, 20000, "the first page is drawn")
            compare(pages.document.pageCount, 2)
            // The first page spans the width; its colour fills the middle of the view.
            const shot = lookUntil(sheet.viewer, shot =>
                near(shot, sheet.viewer.width / 2, sheet.viewer.height / 2, "#c03030", 30)
                && near(shot, 30, sheet.viewer.height / 2, "#c03030", 30))
            verify(near(shot, sheet.viewer.width / 2, sheet.viewer.height / 2, "#c03030", 30),
                   describe(shot, sheet.viewer.width / 2, sheet.viewer.height / 2))
            verify(near(shot, 30, sheet.viewer.height / 2, "#c03030", 30),
                   describe(shot, 30, sheet.viewer.height / 2))
        }

        function test_a_text_result_shows_only_its_first_256_kB() {
            const input = folder("text") + "/long.txt"
            let line = ""
            while (line.length < 99)
                line += "abcdefghij"
            line = line.substring(0, 99) + "\n"
            let text = ""
            while (text.length < 1000000)
                text += line
            verify(QivoTest.writeFile(input, text))
            const model = convert("Documents", "txt", [input], {temporary: true})
            const sheet = preview(model)
            const words = sheet.viewer.content
            compare(words.objectName, "previewText")
            compare(words.length, 256000)
            verify(findChild(sheet.viewer, "textTruncated").visible)
        }

        function test_an_html_result_reaches_neither_the_network_nor_other_folders() {
            const place = folder("html")
            verify(QivoTest.writeFile(place + "/page.txt", "Words of the page."))
            const model = convert("Documents", "html", [place + "/page.txt"], {temporary: true})
            // Beside the real result, a page that names a remote picture, a picture outside the
            // session and one of its own.
            const row = model.results[0].substring(0, model.results[0].lastIndexOf("/"))
            picture(row + "/inside.png", 120, 120, "#20c020")
            picture(place + "/outside.png", 120, 120, "#e01010")
            const page = row + "/hostile.html"
            verify(QivoTest.writeFile(page,
                "<html><head><link rel=\"stylesheet\" href=\"" + QivoTest.serverUrl("style.css")
                + "\"></head><body><p>Hostile page</p>"
                + "<img src=\"" + QivoTest.serverUrl("remote.png") + "\">"
                + "<img src=\"" + place + "/outside.png\">"
                + "<img src=\"file://" + place + "/outside.png\">"
                + "<img src=\"../../../" + place.substring(place.lastIndexOf("/") + 1)
                + "/outside.png\">"
                + "<img src=\"inside.png\"></body></html>"))

            const sheet = preview(model, [model.results[0], page])
            let html = sheet.viewer.content
            compare(html.objectName, "previewHtml")
            const paper = shot => {
                const seen = inkAndPaper(shot, 3)
                return seen.paper > 1000 && seen.ink > 5
            }
            verify(paper(lookUntil(sheet.viewer, paper)),
                   "the converted page: " + JSON.stringify(inkAndPaper(look(sheet.viewer), 3)))

            model.preview = page
            tryVerify(() => sheet.viewer && sheet.viewer.content
                            && sheet.viewer.content.file === page)
            // The page's pictures are fetched as it is laid out: the look that shows its own
            // picture also shows whether any other was let in.
            const count = (shot, colour) => {
                let n = 0
                for (let y = 0; y < shot.height; y += 2)
                    for (let x = 0; x < shot.width; x += 2)
                        if (near(shot, x, y, colour, 10)) ++n
                return n
            }
            const shot = lookUntil(sheet.viewer, shot => count(shot, "#20c020") > 1000)
            verify(count(shot, "#20c020") > 1000, "its own picture is shown")
            compare(count(shot, "#e01010"), 0, "the picture outside the session is not")
            compare(QivoTest.serverConnections(), 0)
        }

        function test_a_file_that_is_gone_or_unknown_cannot_be_previewed() {
            const place = folder("gone")
            const input = picture(place + "/photo.png", 60, 40, "#808080")
            const model = convert("Images", "png", [input], {temporary: true})
            const unknown = model.results[0].replace(/\.png$/, ".xyz")
            verify(QivoTest.writeFile(unknown, "some bytes"))
            const sheet = preview(model, [unknown, model.results[0]])
            compare(findChild(sheet.viewer, "unpreviewableText").text,
                    "This file cannot be previewed.")

            verify(QivoTest.run("rm", [model.results[0]]) === 0)
            model.preview = model.results[0]
            tryVerify(() => findChild(sheet.viewer, "unpreviewable") !== null)
            compare(findChild(sheet.viewer, "unpreviewableText").text,
                    "This file cannot be previewed.")
        }
    }
}
