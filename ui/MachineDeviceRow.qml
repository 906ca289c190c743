// One keyboard or mouse of a machine: its name and, while sharing of input
// devices is on, a button that shares or withholds it. The name comes from
// a peer: plain text, cut at its box so it never runs under the button.
import QtQuick
import Pondrel.Ui

Rectangle {
    id: row
    required property var entry
    property real list_width: 0
    property bool share_buttons_visible: false
    property string share_text: "Share"
    property string shared_text: "Shared"
    property string font_family: ""
    signal device_sharing_toggled(string owner_device_id, string input_device_id, bool shared)

    objectName: "MachineDeviceRow"
    width: list_width; height: 46
    color: Theme.surface_soft
    border.width: 1; border.color: Theme.device_row_line
    radius: 7

    Text {
        objectName: "MachineDeviceName"
        x: 12; y: 0
        width: row.share_buttons_visible ? row.width - 104 : row.width - 24; height: 46
        text: row.entry.name
        textFormat: Text.PlainText
        font.family: row.font_family
        font.pixelSize: 12
        color: Theme.text_secondary
        verticalAlignment: Text.AlignVCenter
        clip: true
    }
    Loader {
        active: row.share_buttons_visible
        x: row.width - 86; y: 8
        sourceComponent: AppButton {
            objectName: "MachineDeviceShareButton"
            width: 76; height: 30
            compact: true
            primary: row.entry.shared
            font_family: row.font_family
            text: row.entry.shared ? row.shared_text : row.share_text
            onClicked: row.device_sharing_toggled(row.entry.owner_device_id, row.entry.input_device_id, !row.entry.shared)
        }
    }
}
