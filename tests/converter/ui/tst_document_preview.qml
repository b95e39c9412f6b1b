import QtQuick
import QtTest
import Qivo.Converter

// The file viewer on text documents: each is rendered once to a hidden PDF by LibreOffice and
// shown as its pages, or says why it cannot be. (Apart from the other file kinds, since every
// rendering takes LibreOffice seconds.)
Item {
    id: stage
    width: 1100
    height: 800

    PreviewTestCase {
        name: "DocumentPreview"
        stage: stage

        function test_a_document_is_shown_as_its_pages_after_a_spinner_data() {
            return [{tag: "docx"}, {tag: "odt"}]
        }

        function test_a_document_is_shown_as_its_pages_after_a_spinner(data) {
            const input = folder("document") + "/letter.txt"
            let words = ""
            for (let i = 0; i < 40; ++i)
                words += "Line " + i + ": the preview shows the words of this letter.\n"
            verify(QivoTest.writeFile(input, words))
            const model = convert("Documents", data.tag, [input], {temporary: true})
            // The rendering runs in the background: a spinner from the moment the viewer is
            // made (looked at then, so neither too early nor after a fast rendering ended).
            let spinning = null
            const sheet = preview(model, null, viewer => {
                const spinner = findChild(viewer, "documentSpinner")
                spinning = spinner !== null && spinner.running && !viewer.content
            })
            verify(spinning, "a spinner turns while the document renders")
            const view = sheet.viewer
            tryVerify(() => view.content && view.content.ready, 120000, "the pages are drawn")
            compare(findChild(view, "documentSpinner").running, false)
            verify(QivoTest.drawn(view), "drawn")
            const seen = inkAndPaper(look(view), 3)
            verify(seen.paper > 1000 && seen.ink > 50, JSON.stringify(seen))
            // The rendering is no result: it is neither listed nor saved.
            compare(model.results.length, 1)
        }

        function test_a_document_that_cannot_be_rendered_says_so() {
            const input = folder("broken") + "/notes.txt"
            verify(QivoTest.writeFile(input, "words"))
            const model = convert("Documents", "rtf", [input], {temporary: true})
            // The result spoilt after it was made.
            verify(QivoTest.writeFile(model.results[0], "PK\u0003\u0004 not a document"))
            const sheet = preview(model)
            const failure = findChild(sheet.viewer, "documentFailure")
            tryVerify(() => failure.item !== null, 120000, "the failure is shown")
            const reason = findChild(failure.item, "unpreviewableText").text
            verify(reason.indexOf("notes-converted.rtf") >= 0, reason)
        }
    }
}
