// A menu entry's title as plain text cut at the entry's edge: titles that
// peers send (machine and device names) are never read as markup.
import QtQuick
import QtQuick.Controls.Basic
import Pondrel.Ui

Text {
    required property MenuItem entry
    text: entry.text
    font: entry.font
    textFormat: Text.PlainText
    elide: Text.ElideRight
    color: entry.enabled ? Theme.text_strong : Theme.text_faint
    verticalAlignment: Text.AlignVCenter
}
