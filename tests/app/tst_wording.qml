import QtQuick
import QtTest
import Qivo.App

TestCase {
    id: testCase
    name: "Wording"
    when: windowShown

    Component {
        id: windowComponent
        MainWindow {}
    }

    function cleanup() {
        QivoTest.useWording("")
    }

    function test_linux_wording_data() {
        return [
            { tag: "English", locale: "en_US" },
            { tag: "C locale", locale: "C" },
            { tag: "German (no catalogue of its own)", locale: "de_DE" },
        ]
    }

    // The catalogue rewords only the texts that name the other platform; the rest stand.
    function test_linux_wording(data) {
        verify(QivoTest.useWording(data.locale))
        const window = createTemporaryObject(windowComponent, testCase, { cleaner: true })
        compare(findChild(window.contentItem, "tagline").text, "ON YOUR COMPUTER. ONLY.")
        compare(findChild(window.contentItem, "edition").text, "CLEANER")
        compare(window.title, "QIVO Cleaner")
    }

    function test_keys_without_a_catalogue() {
        const window = createTemporaryObject(windowComponent, testCase, { cleaner: false })
        compare(findChild(window.contentItem, "tagline").text, "ON YOUR MAC. ONLY.")
    }
}
