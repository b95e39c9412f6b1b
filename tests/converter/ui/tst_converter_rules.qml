import QtQuick
import QtTest
import Qivo.Theme

// The Converter screen's rules: which option blocks show, the quality text, the row arrows,
// which drops land, when the convert button works, the group cards' hover and the preview
// sheet.
Item {
    id: root
    width: 1132
    height: 826

    Rectangle {
        anchors.fill: parent
        color: Theme.base
    }

    ScreenTestCase {
        id: test
        name: "ConverterRules"
        stage: root

        function test_option_blocks_data() {
            return [
                { tag: "images png", group: "images", format: "png", quality: true, combine: false, images: true, documents: false },
                { tag: "images jpg", group: "images", format: "jpg", quality: true, combine: false, images: true, documents: false },
                { tag: "pdf pdf", group: "pdf", format: "pdf", quality: false, combine: true, images: false, documents: false },
                { tag: "pdf png", group: "pdf", format: "png", quality: false, combine: false, images: false, documents: false },
                { tag: "pdf jpg", group: "pdf", format: "jpg", quality: true, combine: false, images: false, documents: false },
                { tag: "documents docx", group: "documents", format: "docx", quality: false, combine: false, images: false, documents: true },
                { tag: "icons ico", group: "icons", format: "ico", quality: false, combine: false, images: false, documents: false },
                { tag: "audio m4a", group: "audio", format: "m4a", quality: false, combine: false, images: false, documents: false },
                { tag: "video mp4", group: "video", format: "mp4", quality: false, combine: false, images: false, documents: false },
            ]
        }

        function test_option_blocks(data) {
            enter(data.group)
            model.setFormat(data.format)
            compare(child("formatPicker").displayText, data.format.toUpperCase())
            compare(child("qualityBlock").visible, data.quality, "quality")
            compare(child("combineBlock").visible, data.combine, "combine")
            compare(child("imagesNote").visible, data.images, "images note")
            compare(child("documentsNote").visible, data.documents, "documents note")
            // The picker offers the group's formats in upper case.
            const picker = child("formatPicker")
            const offered = []
            for (let i = 0; i < picker.count; ++i)
                offered.push(picker.textAt(i))
            compare(offered, model.groups.find(group => group.key === data.group).outputs
                                 .map(format => format.toUpperCase()))
        }

        function test_quality_and_combine_write_the_model() {
            enter("images")
            model.quality = 0.855
            compare(child("qualityText").text, "Image quality · 85%")
            model.quality = 0.3
            compare(child("qualityText").text, "Image quality · 30%")
            // Dragging the slider to its right end asks for full quality.
            const slider = child("qualitySlider")
            mouseDrag(slider, 2, slider.height / 2, slider.width + 40, 0)
            tryCompare(model, "quality", 1.0)
            compare(child("qualityText").text, "Image quality · 100%")

            model.leave()
            enter("pdf")
            verify(!model.combine)
            click(child("combineBox"))
            verify(model.combine)
        }

        function test_row_arrows() {
            const inputs = folder("inputs")
            enter("images")
            verify(drop([picture(inputs + "/a.png"), picture(inputs + "/b.png"),
                         picture(inputs + "/c.png")]))
            tryCompare(child("fileList"), "count", 3)
            const shows = (row, name) => child(name, row).visible
            const expected = [[false, true], [true, true], [true, false]]
            for (let i = 0; i < 3; ++i) {
                compare(shows(rows()[i], "upButton"), expected[i][0], "up on row " + i)
                compare(shows(rows()[i], "downButton"), expected[i][1], "down on row " + i)
                verify(shows(rows()[i], "removeButton"), "cross on row " + i)
            }
            click(child("removeButton", rows()[0]))
            tryCompare(child("fileList"), "count", 2)
            click(child("removeButton", rows()[0]))
            tryCompare(child("fileList"), "count", 1)
            compare(child("fileCount").text, "1 FILES")
            const only = rows()[0]
            verify(!shows(only, "upButton") && !shows(only, "downButton"))
            verify(shows(only, "removeButton"))
        }

        function test_drops_that_do_not_land() {
            const inputs = folder("inputs")
            const first = picture(inputs + "/first.png")
            const second = picture(inputs + "/second.png")

            // The overview takes no files.
            verify(!drop([first]), "refused in the overview")
            compare(model.files.length, 0)

            // A drop that names nothing lands and changes nothing.
            enter("images")
            verify(drop([]), "an empty drop is accepted")
            compare(model.files.length, 0)
            // Other schemes are ignored; the local file of the same drop is added.
            verify(QivoTest.dropUris(view, ["https://example.com/a.png", "file://" + encodeURI(first)]))
            tryCompare(test, "order", ["first.png"])

            // While converting, a drop is refused and nothing is kept for later.
            click(child("convertButton"))
            verify(model.busy)
            verify(!drop([second]), "refused while converting")
            tryVerify(() => !model.busy, 60000)
            // Watched for a moment: nothing the refused drop held arrives later.
            wait(50)
            compare(names(), ["first.png"])
        }

        function test_convert_needs_files_in_every_group() {
            for (const group of model.groups) {
                model.selectGroup(group.name)
                tryVerify(() => child("convertButton") !== null)
                verify(!child("convertButton").enabled, group.name)
                // The empty state's chooser is there, and asks with the group's detail.
                QivoTest.answerPanels([null])
                click(child("chooseFilesButton"))
                compare(QivoTest.panelCount(), 1)
                QivoTest.resetDialogs()
            }
        }

        function test_group_card_hover() {
            const card = groupCard("pdf")
            const face = child("groupCardFace", card)
            const arrow = child("groupCardArrow", card)
            const lift = () => face.mapToItem(card, 0, 0).y
            compare(lift(), 0)
            verify(sameColour(arrow.color, Theme.muted))
            mouseMove(card, card.width / 2, card.height / 2)
            tryVerify(() => Math.abs(lift() + 3) < 0.01, 2000, "lifted by 3")
            tryVerify(() => sameColour(arrow.color, Theme.lime), 2000, "the arrow turns lime")
            verify(sameColour(face.border.color, Qt.rgba(Theme.lime.r, Theme.lime.g, Theme.lime.b, 0.45)))
            mouseMove(view, 2, 2)
            tryVerify(() => Math.abs(lift()) < 0.01, 2000, "back in place")
            tryVerify(() => sameColour(arrow.color, Theme.muted), 2000)
            verify(sameColour(face.color, Theme.panel))
        }

        function test_preview_sheet_opens_and_dismisses() {
            const inputs = folder("inputs")
            enter("images")
            verify(drop([picture(inputs + "/look.png", "blue")]))
            tryCompare(child("fileList"), "count", 1)
            click(child("convertButton"))
            tryVerify(() => !model.busy, 60000)
            click(child("previewButton", rows()[0]))
            const output = model.files[0].outputs[0]
            compare(model.preview, output)
            compare(model.previewFiles, [output])
            const sheet = child("previewSheet")
            tryVerify(() => sheet.opened)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !sheet.opened)
            compare(model.preview, "", "dismissing empties the preview")
            verify(QivoTest.exists(output), "the result stays")

            click(child("previewAllButton"))
            tryVerify(() => sheet.opened)
            click(child("previewDoneButton"))
            tryVerify(() => !sheet.opened)
            compare(model.preview, "")
        }
    }
}
