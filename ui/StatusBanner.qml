// The card that reports a running file or clipboard transfer: a title and
// one progress line, both bound to the window so a new figure shows at once.
import QtQuick
import Pondrel.Ui

Rectangle {
    id: banner
    objectName: "status_banner"
    required property QtObject app
    property string font_family: ""
    width: 328
    height: 54
    radius: 8
    color: Theme.banner_fill
    border.width: 1
    border.color: Theme.accent_line

    Text {
        objectName: "status_banner_title"
        x: 18; y: 8; width: 292
        text: banner.app.transfer_text
        textFormat: Text.PlainText
        font.family: banner.font_family
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.banner_title
        clip: true
    }
    Text {
        objectName: "status_banner_progress"
        x: 18; y: 30; width: 292
        text: banner.app.transfer_progress_text
        textFormat: Text.PlainText
        font.family: banner.font_family
        font.pixelSize: 12
        color: Theme.banner_text
        wrapMode: Text.NoWrap
        clip: true
    }
}
