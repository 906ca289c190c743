// The page that covers the layout card while a mandatory update is on
// offer: its notes and an Open update button, and no way to dismiss it.
// Presses anywhere else on it are swallowed so nothing below starts a drag.
import QtQuick
import Pondrel.Ui

Rectangle {
    id: notice
    objectName: "update_notice"
    required property QtObject app
    property string font_family: ""
    property real card_width: 518
    property real card_height: 624
    width: card_width
    height: card_height
    radius: 8
    color: Theme.surface_soft

    MouseArea {
        objectName: "update_notice_shield"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
    }
    Text {
        objectName: "update_notice_notes"
        x: 34; y: 34
        width: notice.card_width - 68
        height: notice.card_height - 112
        // Rich text made from the Markdown: the toolkit's Markdown would
        // draw the links in its own blue, not in linkColor.
        text: StyledNotes.rich_text(notice.app.release_notes)
        textFormat: Text.RichText
        wrapMode: Text.WordWrap
        clip: true
        font.family: notice.font_family
        font.pixelSize: 14
        color: Theme.text_strong
        linkColor: Theme.accent
        onLinkActivated: (link) => notice.app.open_link(link)
    }
    AppButton {
        objectName: "UpdateNoticeButton1"
        x: notice.card_width - notice.app.recent_connections_button_width - 72
        y: notice.card_height - 58
        width: notice.app.recent_connections_button_width + 44
        height: 34
        compact: true
        primary: true
        font_family: notice.font_family
        text: notice.app.open_update_text
        onClicked: notice.app.open_update_link()
    }
}
