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

        // Pages of very different sizes side by side: each one fitted to the width on its own
        // and drawn, wherever it is scrolled to.
        function test_pdf_pages_of_very_different_sizes_are_all_drawn_data() {
            return [
                {tag: "small, then three times wider",
                 pages: [[720, 540, "#c03030"], [3013, 2000, "#3030c0"]]},
                {tag: "wide, then small, then tall",
                 pages: [[3013, 1000, "#3030c0"], [720, 540, "#c03030"], [300, 2400, "#30a030"]]},
            ]
        }

        function test_pdf_pages_of_very_different_sizes_are_all_drawn(data) {
            const place = folder("sizes")
            const inputs = data.pages.map((page, i) =>
                picture(place + "/page" + i + ".png", page[0], page[1], page[2]))
            const model = convert("PDF & images", "pdf", inputs, {combine: true, temporary: true})
            compare(model.results.length, 1)
            const sheet = preview(model)
            const pages = sheet.viewer.content
            compare(pages.objectName, "pdfPages")
            tryVerify(() => pages.ready, 20000, "the first page is drawn")
            compare(pages.document.pageCount, data.pages.length)
            const viewer = sheet.viewer
            // Opened at the top: the first page is in view.
            const first = lookUntil(viewer, shot => near(shot, viewer.width / 2, 40,
                                                         data.pages[0][2], 30))
            verify(near(first, viewer.width / 2, 40, data.pages[0][2], 30),
                   describe(first, viewer.width / 2, 40))
            for (let i = 0; i < data.pages.length; ++i) {
                pages.view.positionViewAtIndex(i, ListView.Beginning)
                let page = null
                tryVerify(() => {
                    page = pages.view.itemAtIndex(i)
                    return page && page.drawn
                }, 20000, "page " + (i + 1) + " is drawn")
                verify(page.image.implicitWidth > 0 && page.image.implicitHeight > 0)
                // Fitted to the width: a page spans the view but for its margins.
                verify(Math.abs(page.image.width - (pages.view.width - 2 * pages.margin)) < 1,
                       "page " + (i + 1) + " is " + page.image.width + " wide in "
                       + pages.view.width)
                fuzzyCompare(page.image.height / page.image.width,
                             data.pages[i][1] / data.pages[i][0], 0.01)
                // Its colour where it shows in the view.
                const top = Math.max(0, page.mapToItem(viewer, 0, 0).y)
                const bottom = Math.min(viewer.height, page.mapToItem(viewer, 0, page.height).y)
                const x = viewer.width / 2, y = (top + bottom) / 2
                verify(bottom - top > 10, "page " + (i + 1) + " shows")
                const shot = lookUntil(viewer, shot => near(shot, x, y, data.pages[i][2], 30))
                verify(near(shot, x, y, data.pages[i][2], 30),
                       "page " + (i + 1) + ": " + describe(shot, x, y))
            }
        }

        // A PDF of `objects` (the bodies of objects 1, 2, …; 1 is the catalogue) with a
        // cross-reference table that finds them.
        function pdfOf(path, objects) {
            let text = "%PDF-1.4\n"
            const offsets = []
            objects.forEach((body, i) => {
                offsets.push(text.length)
                text += (i + 1) + " 0 obj\n" + body + "\nendobj\n"
            })
            const xref = text.length
            text += "xref\n0 " + (objects.length + 1) + "\n0000000000 65535 f \n"
            for (const offset of offsets)
                text += String(offset).padStart(10, "0") + " 00000 n \n"
            text += "trailer\n<< /Size " + (objects.length + 1) + " /Root 1 0 R >>\nstartxref\n"
                    + xref + "\n%%EOF\n"
            verify(QivoTest.writeFile(path, text))
            return path
        }

        function test_a_pdf_that_cannot_be_drawn_says_so() {
            const model = convert("PDF & images", "pdf",
                                  [picture(folder("undrawable") + "/page.png", 200, 300, "#808080")],
                                  {temporary: true})
            const row = model.results[0].substring(0, model.results[0].lastIndexOf("/"))
            const damaged = row + "/damaged.pdf"
            verify(QivoTest.writeFile(damaged, "%PDF-1.4\nnothing a reader can use"))
            const locked = row + "/locked.pdf"
            tool("qpdf", ["--encrypt", "secret", "owner", "256", "--", model.results[0], locked])
            // Valid, but without a page.
            const empty = pdfOf(row + "/empty.pdf", ["<< /Type /Catalog /Pages 2 0 R >>",
                                                    "<< /Type /Pages /Count 0 /Kids [] >>"])
            const files = [damaged, locked, empty]
            const sheet = preview(model, files)
            for (const file of files) {
                model.preview = file
                tryVerify(() => sheet.viewer && sheet.viewer.content
                                && sheet.viewer.content.file === file)
                const pages = sheet.viewer.content
                verify(!pages.view.visible, file)
                compare(findChild(pages, "unpreviewableText").text,
                        "This PDF cannot be drawn. It may be damaged, empty or locked with a password.")
            }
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
