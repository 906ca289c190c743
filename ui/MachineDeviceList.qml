// The device rows of a machine when they do not fit: the same column in a
// scroll view that scrolls vertically only.
import QtQuick
import QtQuick.Controls.Basic

ScrollView {
    id: list
    property var devices: []
    property string share_text: "Share"
    property string shared_text: "Shared"
    property bool share_buttons_visible: false
    property real list_width: 0
    property real list_height: 0
    property string font_family: ""
    signal device_sharing_toggled(string owner_device_id, string input_device_id, bool shared)

    width: list_width; height: list_height
    contentWidth: list_width
    clip: true
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    Column {
        objectName: "MachineDeviceListColumn"
        spacing: 8
        Repeater {
            model: list.devices
            MachineDeviceRow {
                required property var modelData
                entry: modelData
                list_width: list.list_width
                share_buttons_visible: list.share_buttons_visible
                share_text: list.share_text
                shared_text: list.shared_text
                font_family: list.font_family
                onDevice_sharing_toggled: (o, i, s) => list.device_sharing_toggled(o, i, s)
            }
        }
    }
}
