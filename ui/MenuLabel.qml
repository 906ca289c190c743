// A menu entry's title as plain text cut at the entry's edge: titles that
// peers send (machine and device names) are never read as markup.
import QtQuick
import QtQuick.Controls.Basic

Text {
    required property MenuItem entry
    text: entry.text
    font: entry.font
    textFormat: Text.PlainText
    elide: Text.ElideRight
    color: entry.enabled ? "#142134" : "#94a3b8"
    verticalAlignment: Text.AlignVCenter
}
