// The banner above the layout card for an optional update: the notes and a
// close button that dismisses the offer. While the embedded update page
// shows the offer it lies over this area and the notes are not drawn.
import QtQuick
import Pondrel.Ui

Rectangle {
    id: panel
    objectName: "update_panel"
    required property QtObject app
    property string font_family: ""
    property real window_width: 882
    x: 352
    y: 12
    width: window_width - 364
    height: app.update_panel_height
    radius: 8
    color: Theme.surface_soft
    border.width: 0.5
    border.color: Theme.border
    clip: true

    Loader {
        objectName: "UpdateNotesText_slot"
        active: panel.app.update_notice_pending
        x: 24; y: 18
        sourceComponent: Text {
            objectName: "UpdateNotesText"
            width: panel.width - 76
            height: panel.height - 36
            // Rich text made from the Markdown: the toolkit's Markdown
            // would draw the links in its own blue, not in linkColor.
            text: StyledNotes.rich_text(panel.app.release_notes)
            textFormat: Text.RichText
            wrapMode: Text.WordWrap
            clip: true
            font.family: panel.font_family
            font.pixelSize: 13
            color: Theme.text_strong
            linkColor: Theme.accent
            onLinkActivated: (link) => panel.app.open_link(link)
        }
    }
    AppButton {
        objectName: "UpdatePanelButton"
        x: panel.width - 42; y: 12; width: 28; height: 28
        compact: true
        font_family: panel.font_family
        text: "x"
        onClicked: panel.app.update_prompt_dismissed()
    }
}
