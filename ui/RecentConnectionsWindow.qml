// The pop-up of screens that left the layout, each with a Restore button.
// It shows the list it was given at opening; the GUI's logic acts.
import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import Pondrel.Ui

Window {
    id: root
    objectName: "recent_connections_window"
    property QtObject bridge: null

    property string title_text: "Recent Connections"
    property string restore_text: "Restore"
    property string font_family: ""
    property var connections: []
    signal close_requested()
    signal restore_requested(string identity_key)
    onClose_requested: { if (bridge) bridge.close_requested() }
    onRestore_requested: (k) => { if (bridge) bridge.restore_requested(k) }
    onClosing: (close) => { if (bridge) close.accepted = bridge.close_request() }

    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    title: title_text
    color: Theme.surface
    width: 300; height: 320
    minimumWidth: 300; minimumHeight: 180
    visible: false

    Rectangle {
        id: frame
        objectName: "recent_connections_frame"
        x: 0; y: 0; width: root.width; height: root.height
        color: Theme.surface
        border.width: 1; border.color: Theme.border
        radius: 8

        Text {
            objectName: "recent_connections_heading"
            x: 16; y: 14; width: frame.width - 58; height: 24
            text: root.title_text
            font.family: root.font_family
            font.pixelSize: 13; font.weight: 600
            color: Theme.text_strong
            verticalAlignment: Text.AlignVCenter
        }
        AppButton {
            objectName: "recent_connections_close_button"
            x: frame.width - 38; y: 10; width: 24; height: 24
            compact: true
            font_family: root.font_family
            text: "x"
            onClicked: root.close_requested()
        }
        ScrollView {
            id: list
            objectName: "recent_connections_list"
            x: 12; y: 48; width: frame.width - 24; height: frame.height - 60
            contentWidth: width
            clip: true
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            Column {
                objectName: "recent_connections_column"
                spacing: 6
                Repeater {
                    model: root.connections
                    RecentConnectionRow {
                        required property var modelData
                        entry: modelData
                        row_width: list.width
                        restore_text: root.restore_text
                        font_family: root.font_family
                        onRestore_requested: (k) => root.restore_requested(k)
                    }
                }
            }
        }
    }
}
