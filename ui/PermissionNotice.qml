// The amber card over the bottom of the layout card that says what keeps
// input sharing or the network from working, with a link per problem to the
// settings pane that mends it. The links share one line, each after the
// ones shown before it, so no two lie over each other.
import QtQuick
import Pondrel.Ui

Rectangle {
    id: notice
    objectName: "permission_notice"
    required property QtObject app
    property string font_family: ""
    property real card_width: 518
    property real card_height: 624
    x: 24
    y: card_height - app.permission_notice_height - 24
    width: card_width - 48
    height: app.permission_notice_height
    radius: 8
    color: Theme.notice_fill
    border.width: 1
    border.color: Theme.notice_line

    component Link: Text {
        id: link
        signal clicked()
        height: 22
        font.family: notice.font_family
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: Theme.accent
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        MouseArea {
            anchors.fill: parent
            onClicked: link.clicked()
        }
    }

    Text {
        objectName: "permission_notice_text"
        x: 16; y: 12
        width: notice.width - 32
        height: notice.height - 52
        text: LineBreaks.phrased(notice.app.permission_notice_text)
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        clip: true
        // The card's height is estimated from the text's length; a font
        // that wraps sooner shrinks the text rather than losing lines.
        fontSizeMode: Text.Fit
        minimumPixelSize: 10
        font.family: notice.font_family
        font.pixelSize: 12
        color: Theme.notice_text
    }

    readonly property real link_y: height - 34
    readonly property real first_pair_end: 16
        + (app.needs_accessibility ? app.accessibility_button_width + 8 : 0)
        + (app.needs_input_monitoring ? app.input_monitoring_button_width + 8 : 0)
    Loader {
        objectName: "PermissionLink4_slot"
        active: notice.app.needs_accessibility
        sourceComponent: Link {
            objectName: "PermissionLink4"
            x: 16; y: notice.link_y; width: notice.app.accessibility_button_width
            text: notice.app.open_accessibility_text
            onClicked: notice.app.open_accessibility_settings()
        }
    }
    Loader {
        objectName: "PermissionLink3_slot"
        active: notice.app.needs_input_monitoring
        sourceComponent: Link {
            objectName: "PermissionLink3"
            x: notice.app.needs_accessibility ? notice.app.accessibility_button_width + 24 : 16
            y: notice.link_y; width: notice.app.input_monitoring_button_width
            text: notice.app.open_input_monitoring_text
            onClicked: notice.app.open_input_monitoring_settings()
        }
    }
    Loader {
        objectName: "PermissionLink2_slot"
        active: notice.app.needs_input_device_access
        sourceComponent: Link {
            objectName: "PermissionLink2"
            x: notice.first_pair_end; y: notice.link_y; width: notice.app.repair_permissions_button_width
            text: notice.app.repair_permissions_text
            onClicked: notice.app.check_for_updates()
        }
    }
    Loader {
        objectName: "PermissionLink1_slot"
        active: notice.app.needs_firewall
        sourceComponent: Link {
            objectName: "PermissionLink1"
            x: notice.first_pair_end
               + (notice.app.needs_input_device_access ? notice.app.repair_permissions_button_width + 8 : 0)
            y: notice.link_y; width: notice.app.firewall_button_width
            text: notice.app.open_firewall_settings_text
            onClicked: notice.app.open_firewall_settings()
        }
    }
}
