// The device rows of a machine when they all fit: a plain column.
import QtQuick

Item {
    id: box
    property var devices: []
    property string share_text: "Share"
    property string shared_text: "Shared"
    property bool share_buttons_visible: false
    property real list_width: 0
    property real list_height: 0
    property string font_family: ""
    signal device_sharing_toggled(string owner_device_id, string input_device_id, bool shared)

    width: list_width; height: list_height

    Column {
        spacing: 8
        Repeater {
            model: box.devices
            MachineDeviceRow {
                required property var modelData
                entry: modelData
                list_width: box.list_width
                share_buttons_visible: box.share_buttons_visible
                share_text: box.share_text
                shared_text: box.shared_text
                font_family: box.font_family
                onDevice_sharing_toggled: (o, i, s) => box.device_sharing_toggled(o, i, s)
            }
        }
    }
}
