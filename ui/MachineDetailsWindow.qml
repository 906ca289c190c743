// The pop-up for one machine of the layout: its name, address and state,
// start/stop sharing, remove and screenshot, and, while input-device
// sharing is on, its keyboards and mice with their share buttons. Names
// and addresses come from peers: they are plain text, cut at their boxes.
import QtQuick
import QtQuick.Window
import Pondrel.Ui

Window {
    id: root
    objectName: "machine_details_window"
    property QtObject bridge: null

    property string machine_name_text
    property string address_text
    property string identity_key
    property bool online: false
    property bool shared: false
    property bool input_devices_enabled: false
    property var devices: []
    property real window_height: 330
    property real list_height: 130
    property bool list_overflows: false
    property string font_family: ""
    property string current_state_text: "Current state"
    property string input_sharing_setting_text: "Input sharing setting"
    property string input_devices_text: "Input Devices"
    property string no_input_devices_text: "No input devices"
    property string online_text: "Online"
    property string offline_text: "Offline"
    property string shared_text: "Shared"
    property string not_shared_text: "Not shared"
    property string share_text: "Share"
    property string start_sharing_text: "Start sharing"
    property string stop_sharing_text: "Stop sharing"
    property string remove_text: "Remove"
    property string screenshot_text: "Screenshot"

    signal close_requested()
    signal machine_sharing_toggled(string identity_key, bool enabled)
    signal remove_requested(string identity_key)
    signal machine_screenshot_requested(string identity_key)
    signal device_sharing_toggled(string owner_device_id, string input_device_id, bool shared)
    onClose_requested: { if (bridge) bridge.close_requested() }
    onMachine_sharing_toggled: (k, on) => { if (bridge) bridge.machine_sharing_toggled(k, on) }
    onRemove_requested: (k) => { if (bridge) bridge.remove_requested(k) }
    onMachine_screenshot_requested: (k) => { if (bridge) bridge.machine_screenshot_requested(k) }
    onDevice_sharing_toggled: (o, i, s) => { if (bridge) bridge.device_sharing_toggled(o, i, s) }
    onClosing: (close) => { if (bridge) close.accepted = bridge.close_request() }

    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    title: machine_name_text
    color: Theme.surface
    width: 360; height: window_height
    minimumWidth: 360; minimumHeight: window_height
    visible: false

    readonly property bool has_devices: devices !== undefined && devices !== null && devices.length > 0

    Rectangle {
        id: card
        objectName: "machine_details_card"
        x: 0; y: 0; width: root.width; height: root.height
        color: Theme.surface
        border.width: 1; border.color: Theme.border
        radius: 6

        Text {
            objectName: "machine_details_heading"
            x: 16; y: 16; width: card.width - 56; height: 24
            text: root.machine_name_text
            textFormat: Text.PlainText
            font.family: root.font_family
            font.pixelSize: 17; font.weight: 700
            color: Theme.text_strong
            verticalAlignment: Text.AlignVCenter
            clip: true
        }
        Text {
            objectName: "machine_details_subtitle"
            x: 16; y: 42; width: card.width - 56; height: 18
            text: root.address_text + "  " + (root.online ? root.online_text : root.offline_text)
            textFormat: Text.PlainText
            font.family: root.font_family
            font.pixelSize: 11
            color: Theme.text_muted
            verticalAlignment: Text.AlignVCenter
            clip: true
        }
        Text {
            objectName: "machine_details_section_label"
            x: 16; y: 76; width: card.width - 32; height: 18
            text: root.input_sharing_setting_text
            font.family: root.font_family
            font.pixelSize: 12; font.weight: 600
            color: Theme.text_secondary
        }
        Text {
            objectName: "machine_details_state_line"
            x: 16; y: 100; width: card.width - 196; height: 22
            text: root.current_state_text + ": " + (root.shared ? root.shared_text : root.not_shared_text)
            font.family: root.font_family
            font.pixelSize: 12; font.weight: 600
            color: Theme.accent
            verticalAlignment: Text.AlignVCenter
        }
        AppButton {
            objectName: "machine_details_close_button"
            x: card.width - 40; y: 14; width: 24; height: 24
            compact: true
            font_family: root.font_family
            text: "x"
            onClicked: root.close_requested()
        }
        AppButton {
            objectName: "machine_sharing_button"
            x: card.width - 170; y: 88; width: 96; height: 34
            compact: true
            primary: !root.shared
            dark: root.shared
            font_family: root.font_family
            text: root.shared ? root.stop_sharing_text : root.start_sharing_text
            onClicked: {
                if (root.identity_key === "") return
                const enabled = !root.shared
                root.machine_sharing_toggled(root.identity_key, enabled)
                root.shared = enabled
            }
        }
        // Wide enough for every language's label at the fitted size, its ink
        // clear of the border lines: the longest, German "Entfernen", is 46
        // at 10 px. The Start/Stop button and the state line beside it make
        // room, keeping their gaps.
        AppButton {
            objectName: "machine_remove_button"
            x: card.width - 66; y: 88; width: 50; height: 34
            compact: true
            fit_label: true
            font_family: root.font_family
            text: root.remove_text
            onClicked: {
                if (root.identity_key === "") return
                root.remove_requested(root.identity_key)
                root.close_requested()
            }
        }
        AppButton {
            objectName: "machine_screenshot_button"
            x: 16; y: 126; width: 112; height: 30
            compact: true
            font_family: root.font_family
            text: root.screenshot_text
            onClicked: {
                if (root.identity_key === "") return
                root.machine_screenshot_requested(root.identity_key)
                root.close_requested()
            }
        }

        Loader {
            active: root.input_devices_enabled
            x: 16; y: 168
            sourceComponent: Rectangle {
                objectName: "MachineDetailsDivider"
                width: card.width - 32; height: 1
                color: Theme.line
            }
        }
        Loader {
            active: root.input_devices_enabled
            x: 16; y: 184
            sourceComponent: Text {
                objectName: "MachineDetailsTextB"
                width: card.width - 32; height: 18
                text: root.input_devices_text
                font.family: root.font_family
                font.pixelSize: 12; font.weight: 600
                color: Theme.text_muted
            }
        }
        Loader {
            active: root.input_devices_enabled && !root.has_devices
            x: 16; y: 214
            sourceComponent: Text {
                objectName: "MachineDetailsTextA"
                width: card.width - 32; height: 28
                text: root.no_input_devices_text
                font.family: root.font_family
                font.pixelSize: 12
                color: Theme.text_faint
                verticalAlignment: Text.AlignVCenter
            }
        }
        Loader {
            active: root.input_devices_enabled && root.has_devices && !root.list_overflows
            x: 16; y: 210
            sourceComponent: MachineDetailsDeviceBox {
                objectName: "MachineDetailsDeviceBox"
                devices: root.devices
                share_text: root.share_text
                shared_text: root.shared_text
                share_buttons_visible: root.input_devices_enabled
                list_width: card.width - 32
                list_height: root.list_height
                font_family: root.font_family
                onDevice_sharing_toggled: (o, i, s) => root.device_sharing_toggled(o, i, s)
            }
        }
        Loader {
            active: root.input_devices_enabled && root.has_devices && root.list_overflows
            x: 16; y: 210
            sourceComponent: MachineDeviceList {
                objectName: "MachineDeviceList"
                devices: root.devices
                share_text: root.share_text
                shared_text: root.shared_text
                share_buttons_visible: root.input_devices_enabled
                list_width: card.width - 32
                list_height: root.list_height
                font_family: root.font_family
                onDevice_sharing_toggled: (o, i, s) => root.device_sharing_toggled(o, i, s)
            }
        }
    }
}
