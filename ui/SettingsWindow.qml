// The first-run prompt for the share name and the optional password. The
// GUI's logic fills it, trims and stores what it reports, and decides
// whether it may close; the window itself only lays out and reports.
import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import Pondrel.Ui

Window {
    id: root
    objectName: "settings_window"
    property QtObject bridge: null

    property string title_text: "Settings"
    property string notice_text: "Set a share name before using Pondrel."
    property string share_name_label_text: "Share name"
    property string password_label_text: "Password"
    property string optional_text: "Optional"
    property string save_text: "Save Settings"
    property string font_family: ""
    property alias share_name: share_name_field.text
    property alias password: password_field.text
    signal save_requested(string share_name, string password)
    onSave_requested: (name, pass) => { if (bridge) bridge.save_requested(name, pass) }
    onClosing: (close) => { if (bridge) close.accepted = bridge.close_request() }

    title: title_text
    color: Theme.surface
    width: 390; height: 249
    minimumWidth: 390; minimumHeight: 100
    visible: false

    // The content column: 8 in from the window, its rows 20 in from that.
    readonly property real row_x: 28
    readonly property real row_width: width - 56
    readonly property real form_y: 20
    // The button row keeps the spacer's 35 below the form even when the
    // window is lower than the column's natural height.
    readonly property real button_row_y: Math.max(form_y + 152 + 35, height - 8 - 20 - 30)

    function submit() { root.save_requested(share_name_field.text, password_field.text) }

    Text {
        font.family: root.font_family
        objectName: "settings_notice"
        x: root.row_x; y: root.form_y; width: root.row_width; height: 32
        text: LineBreaks.phrased(root.notice_text)
        font.pixelSize: 12
        color: Theme.text_muted
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        clip: true
    }
    Text {
        font.family: root.font_family
        objectName: "share_name_label"
        x: root.row_x; y: root.form_y + 40; width: root.row_width; height: 18
        text: root.share_name_label_text
        font.pixelSize: 12; font.weight: 600
        color: Theme.text_secondary
    }
    TextField {
        font.family: root.font_family
        id: share_name_field
        objectName: "share_name_field"
        x: root.row_x; y: root.form_y + 60; width: root.row_width; height: 32
        placeholderText: root.share_name_label_text
        onAccepted: root.submit()
    }
    Text {
        font.family: root.font_family
        objectName: "password_label"
        x: root.row_x; y: root.form_y + 100; width: root.row_width; height: 18
        text: root.password_label_text
        font.pixelSize: 12; font.weight: 600
        color: Theme.text_secondary
    }
    // Masked: the password is a secret, and no reveal control is offered.
    TextField {
        font.family: root.font_family
        id: password_field
        objectName: "password_field"
        x: root.row_x; y: root.form_y + 120; width: root.row_width; height: 32
        placeholderText: root.optional_text
        echoMode: TextInput.Password
        onAccepted: root.submit()
    }
    TextMetrics {
        id: save_metrics
        font.family: root.font_family
        font.pixelSize: 11
        font.weight: 600
        text: root.save_text
    }
    AppButton {
        font_family: root.font_family
        objectName: "save_button"
        width: Math.max(118, Math.ceil(save_metrics.advanceWidth) + 16); height: 30
        x: root.row_x + root.row_width - width; y: root.button_row_y
        primary: true; compact: true
        text: root.save_text
        onClicked: root.submit()
    }
}
