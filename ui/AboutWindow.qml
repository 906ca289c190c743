// The About dialog: what the product is, how to reach its maker, the
// version, the website and the toolkit credit. Its height follows the
// optional note; the GUI's logic reads dialog_height to size it.
import QtQuick
import QtQuick.Window
import Pondrel.Ui

Window {
    id: root
    objectName: "about_window"
    property QtObject bridge: null

    property string about_title_text: "About"
    property string description_text: "Keyboard and mouse sharing across devices."
    property string contact_label_text: "Contact:"
    property string contact_email_text: "hello@pondrel.app"
    property string email_label_text: "Email"
    property string note_text: ""
    property string version_text: ""
    property string app_name_text: "Pondrel"
    property string website_label_text: ""
    property string website_url_text: ""
    property string toolkit_credit_text: "Built with the Qt toolkit."
    property string toolkit_url_text: "https://www.qt.io"
    property string ok_text: "OK"
    property string font_family: ""
    readonly property real note_height: note_text !== "" ? 22 : 0
    readonly property real dialog_height: 225 + note_height
    signal ok_clicked()
    signal email_clicked()
    signal website_clicked()
    signal toolkit_link_clicked()
    onOk_clicked: { if (bridge) bridge.ok_clicked() }
    onEmail_clicked: { if (bridge) bridge.email_clicked() }
    onWebsite_clicked: { if (bridge) bridge.website_clicked() }
    onToolkit_link_clicked: { if (bridge) bridge.toolkit_link_clicked() }
    onClosing: (close) => { if (bridge) close.accepted = bridge.close_request() }

    title: about_title_text
    color: Theme.surface
    width: 390; height: dialog_height
    minimumWidth: 390; minimumHeight: dialog_height
    visible: false

    readonly property real email_box_width: Math.min(measure.implicitWidth + 1, card.width - 190)

    Rectangle {
        id: card
        objectName: "about_card"
        x: 8; y: 8; width: root.width - 16; height: root.height - 16
        color: Theme.surface

        Text {
            objectName: "about_description"
            x: 22; y: 10; width: card.width - 44; height: 28
            text: LineBreaks.phrased(root.description_text)
            font.family: root.font_family
            font.pixelSize: 12
            color: Theme.text_muted
            wrapMode: Text.WordWrap
            // Two lines fit the 28-high box in every script.
            lineHeightMode: Text.FixedHeight
            lineHeight: 14
        }
        Text {
            objectName: "about_contact_label"
            x: 22; y: 42; width: 72; height: 22
            text: root.contact_label_text
            font.family: root.font_family
            font.pixelSize: 12
            color: Theme.text_secondary
            verticalAlignment: Text.AlignVCenter
        }
        Text {
            id: measure
            objectName: "about_email_measure"
            x: -10000; y: -10000
            visible: false
            text: root.contact_email_text
            textFormat: Text.PlainText
            font.family: root.font_family
            font.pixelSize: 12
        }
        Rectangle {
            objectName: "about_email_box"
            x: 94; y: 41; width: root.email_box_width; height: 22
            color: Theme.surface
            radius: 4
            clip: true
            TextInput {
                objectName: "about_email_field"
                x: 0; y: 0; width: root.email_box_width; height: 22
                text: root.contact_email_text
                readOnly: true
                selectByMouse: true
                color: Theme.accent
                selectedTextColor: Theme.text_strong
                selectionColor: Theme.accent_line
                font.family: root.font_family
                font.pixelSize: 12
                verticalAlignment: TextInput.AlignVCenter
            }
            Rectangle {
                objectName: "about_email_underline"
                x: 0; y: 19; width: root.email_box_width; height: 1
                color: Theme.accent
            }
        }
        Rectangle {
            objectName: "about_email_button"
            x: card.width - 82; y: 42; width: 60; height: 22
            radius: 4
            color: email_area.containsMouse ? Theme.accent_wash : "transparent"
            Text {
                objectName: "about_email_caption"
                anchors.fill: parent
                text: root.email_label_text
                font.family: root.font_family
                font.pixelSize: 12
                color: Theme.accent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            MouseArea {
                id: email_area
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.email_clicked()
            }
        }
        Loader {
            active: root.note_text !== ""
            x: 22; y: 64
            sourceComponent: Text {
                objectName: "AboutNoteText"
                width: card.width - 44; height: root.note_height
                text: LineBreaks.phrased(root.note_text)
                font.family: root.font_family
                font.pixelSize: 12
                color: Theme.text_secondary
                wrapMode: Text.WordWrap
            }
        }
        Text {
            objectName: "about_version"
            x: 22; y: 64 + root.note_height; width: card.width - 44; height: 18
            text: "Version: " + root.version_text
            font.family: root.font_family
            font.pixelSize: 12
            color: Theme.text_secondary
        }
        Text {
            objectName: "about_app_name"
            x: 22; y: 84 + root.note_height; width: card.width - 44; height: 18
            text: root.app_name_text
            font.family: root.font_family
            font.pixelSize: 12
            color: Theme.text_faint
        }
        Text {
            id: website
            objectName: "about_website"
            x: 22; y: 104 + root.note_height
            width: Math.min(implicitWidth, card.width - 44); height: 18
            text: root.website_label_text + ": " + root.website_url_text
            textFormat: Text.PlainText
            font.family: root.font_family
            font.pixelSize: 12
            color: Theme.accent
            verticalAlignment: Text.AlignVCenter
            MouseArea {
                objectName: "about_website_area"
                x: 0; y: 0; width: website.width; height: 18
                cursorShape: Qt.PointingHandCursor
                onClicked: root.website_clicked()
            }
        }
        Text {
            objectName: "about_toolkit_credit"
            x: 22; y: 126 + root.note_height; width: card.width - 44; height: 18
            text: root.toolkit_credit_text
            font.family: root.font_family
            font.pixelSize: 12
            color: Theme.text_muted
        }
        Rectangle {
            objectName: "about_toolkit_link"
            x: 22; y: 146 + root.note_height; width: 116; height: 18
            radius: 4
            color: toolkit_area.containsMouse ? Theme.accent_wash : Theme.surface
            Text {
                objectName: "about_toolkit_caption"
                anchors.fill: parent
                text: root.toolkit_url_text
                font.family: root.font_family
                font.pixelSize: 12
                color: Theme.accent
                verticalAlignment: Text.AlignVCenter
            }
            MouseArea {
                id: toolkit_area
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.toolkit_link_clicked()
            }
        }
        AppButton {
            objectName: "about_ok_button"
            x: card.width - 98; y: card.height - 50; width: 78; height: 30
            primary: true; compact: true
            font_family: root.font_family
            text: root.ok_text
            onClicked: root.ok_clicked()
        }
    }
}
