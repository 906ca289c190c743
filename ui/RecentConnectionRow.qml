// One restorable screen: its label, a one-line description and Restore.
// The label and description come from peers: plain text, cut at their
// boxes. A description too long for its line ends in an ellipsis, so a size
// or port cut short is not read as another number.
import QtQuick
import Pondrel.Ui

Rectangle {
    id: row
    required property var entry
    property real row_width: 0
    property string restore_text: "Restore"
    property string font_family: ""
    signal restore_requested(string identity_key)

    objectName: "RecentConnectionRow"
    width: row_width; height: 42
    color: Theme.surface_soft
    border.width: 1; border.color: Theme.line
    radius: 6

    Text {
        objectName: "recent_row_label"
        x: 10; y: 7; width: row.width - 86; height: 16
        text: row.entry.label
        textFormat: Text.PlainText
        font.family: row.font_family
        font.pixelSize: 12; font.weight: 600
        color: Theme.recent_row_label
        clip: true
    }
    Text {
        objectName: "recent_row_details"
        x: 10; y: 24; width: row.width - 86; height: 14
        text: row.entry.details_text
        textFormat: Text.PlainText
        font.family: row.font_family
        font.pixelSize: 10
        color: Theme.recent_row_details
        elide: Text.ElideRight
        clip: true
    }
    AppButton {
        objectName: "recent_row_restore_button"
        x: row.width - 70; y: 8; width: 58; height: 26
        compact: true
        fit_label: true
        font_family: row.font_family
        text: row.restore_text
        onClicked: row.restore_requested(row.entry.identity_key)
    }
}
