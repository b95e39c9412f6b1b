import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qivo.Theme
import Qivo.Converter

// The Converter edition's screen: the overview of the six groups, or the workspace of the
// chosen one. Files dropped anywhere on it join the workspace's list.
Item {
    id: view
    objectName: "converterView"

    // The process's one Converter model; tests give the screen a model of their own.
    property ConverterModel model: Converter.shared

    readonly property bool inWorkspace: model.group !== ""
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
    }

    ResultPreview {
        model: view.model
    }
}
