// The card that reports a running file or clipboard transfer: a title and
// one progress line, both bound to the window so a new figure shows at once.
import QtQuick

Rectangle {
    id: banner
    objectName: "status_banner"
    required property QtObject app
    width: 328
    height: 54
    radius: 8
    color: "#edf5ff"
    border.width: 1
    border.color: "#bfdbfe"

    Text {
        objectName: "status_banner_title"
        x: 18; y: 8; width: 292
        text: banner.app.transfer_text
        textFormat: Text.PlainText
        font.family: banner.app.default_font_family
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: "#1e3a8a"
        clip: true
    }
    Text {
        objectName: "status_banner_progress"
        x: 18; y: 30; width: 292
        text: banner.app.transfer_progress_text
        textFormat: Text.PlainText
        font.family: banner.app.default_font_family
        font.pixelSize: 12
        color: "#4b5d6a"
        wrapMode: Text.NoWrap
        clip: true
    }
}
