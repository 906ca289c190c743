// Asks for the address of a peer that discovery cannot find. The address
// is checked and acted on by the GUI's logic; the dialog only reports it.
import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import Pondrel.Ui

Window {
    id: root
    objectName: "manual_connect_dialog"
    property QtObject bridge: null

    property string title_text: "Manual Connect"
    property string cancel_text: "Cancel"
    property string connect_text: "Connect"
    property string font_family: ""
    property alias address: address_field.text
    signal connect_requested(string address)
    signal close_requested()
    onConnect_requested: (a) => { if (bridge) bridge.connect_requested(a) }
    onClose_requested: { if (bridge) bridge.close_requested() }
    onClosing: (close) => { if (bridge) close.accepted = bridge.close_request() }

    title: title_text
    color: Theme.surface
    width: 380; height: 147
    minimumWidth: 380; minimumHeight: 147
    visible: false

    function submit() {
        root.connect_requested(address_field.text)
        root.close_requested()
    }

    Rectangle {
        id: panel
        objectName: "manual_connect_panel"
        x: 8; y: 8; width: root.width - 16; height: root.height - 16
        color: Theme.surface

        // The address forms and the example are the same in every language.
        Text {
            font.family: root.font_family
            objectName: "manual_connect_hint"
            x: 22; y: 12; width: panel.width - 44
            text: "IP / IP:port"
            font.pixelSize: 12
            color: Theme.text_muted
        }
        TextField {
            font.family: root.font_family
            id: address_field
            objectName: "manual_address_field"
            x: 22; y: 30; width: panel.width - 44; height: 32
            placeholderText: "192.168.8.10"
            onAccepted: root.submit()
        }
        AppButton {
            font_family: root.font_family
            objectName: "manual_cancel_button"
            x: panel.width - 200; y: panel.height - 50; width: 82; height: 30
            compact: true
            text: root.cancel_text
            onClicked: root.close_requested()
        }
        AppButton {
            font_family: root.font_family
            objectName: "manual_connect_button"
            x: panel.width - 106; y: panel.height - 50; width: 86; height: 30
            compact: true; primary: true
            text: root.connect_text
            onClicked: root.submit()
        }
    }
}
