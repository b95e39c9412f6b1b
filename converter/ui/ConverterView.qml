import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qivo.Theme
import Qivo.Converter

// The Converter edition's screen: the overview of the six groups, or the workspace of the
// chosen one. Files dropped anywhere on it join the workspace's list. Over it, the preview
// sheet and the model's questions, shown as the theme's alert.
Item {
    id: view
    objectName: "converterView"

    // The process's one Converter model; tests give the screen a model of their own.
    property ConverterModel model: Converter.shared

    readonly property bool inWorkspace: model.group !== ""
    // The least height the face shown needs; the window scrolls the screen below it.
    readonly property real minimumHeight: inWorkspace && workspace.item ? workspace.item.minimumHeight
                                                                        : overview.minimumHeight
    // The chosen group's entry of model.groups (a blank one in the overview).
    readonly property var current: model.groups.find(group => group.name === model.group)
                                   || ({ name: "", key: "", symbol: "", detail: "", outputs: [] })

    FileRowsModel {
        id: fileRows
        source: view.model
    }

    ConverterOverview {
        id: overview
        anchors.fill: parent
        model: view.model
        visible: opacity > 0
    }

    Loader {
        id: workspace
        objectName: "workspace"
        anchors.fill: parent
        active: view.inWorkspace
        visible: opacity > 0
        sourceComponent: ConverterWorkspace {
            model: view.model
            rows: fileRows
            group: view.current
        }
    }

    // Entering a group cross-fades the two faces; going back shows the overview at once.
    states: [
        State {
            name: "overview"
            when: !view.inWorkspace
            PropertyChanges { target: overview; opacity: 1 }
            PropertyChanges { target: workspace; opacity: 0 }
        },
        State {
            name: "workspace"
            when: view.inWorkspace
            PropertyChanges { target: overview; opacity: 0 }
            PropertyChanges { target: workspace; opacity: 1 }
        }
    ]
    transitions: Transition {
        from: "overview"
        to: "workspace"
        NumberAnimation { properties: "opacity"; duration: 250; easing.type: Easing.InOutQuad }
    }

    FileDropTarget {
        objectName: "dropTarget"
        anchors.fill: parent
        model: view.model
        // Nothing lands through an open sheet (the model refuses while it asks).
        blocked: resultPreview.visible
    }

    ResultPreview {
        id: resultPreview
        model: view.model
    }

    // The model's question, open exactly while the model asks; its answer goes back to the
    // model, which carries out what was asked for when the answer allows it.
    Alert {
        id: questionAlert
        objectName: "questionAlert"
        z: 1  // over the preview sheet when both are open
        title: view.model.questionTitle
        message: view.model.questionText
        buttons: view.model.questionButtons
        onAnswered: index => view.model.answer(index)
    }
    function showQuestion() {
        if (view.model.asking && !questionAlert.visible)
            questionAlert.open()
        else if (!view.model.asking && questionAlert.visible)
            questionAlert.close()
    }
    Connections {
        target: view.model
        // On the next turn: a question asked from a control's own handler (the picker closing
        // its list) opens once that control is done with the click.
        function onQuestionChanged() { Qt.callLater(view.showQuestion) }
    }
    Component.onCompleted: showQuestion()
}
