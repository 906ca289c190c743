// A coloured dot and a label in a rounded pill: blue while the core runs,
// slate otherwise. A message too long even for the widest pill shows whole
// while the pointer rests on it.
import QtQuick
import QtQuick.Controls.Basic
import Pondrel.Ui

Rectangle {
    id: chip
    property bool active: false
    property string text
    property string font_family: ""
    radius: 14
    color: active ? Theme.accent_wash : Theme.surface_soft
    border.width: 1
    border.color: active ? Theme.accent_line : Theme.line

    Rectangle {
        objectName: chip.objectName + "_dot"
        x: 14; y: chip.height / 2 - 3; width: 6; height: 6
        radius: 3
        color: chip.active ? Theme.accent : Theme.text_faint
    }
    Text {
        id: label
        objectName: chip.objectName + "_text"
        x: 28; y: 0; width: chip.width - 42; height: chip.height
        text: chip.text
        color: chip.active ? Theme.accent : Theme.text_muted
        font.family: chip.font_family
        font.pixelSize: 12
        font.weight: Font.DemiBold
        // The chip's width is an estimate from the text; a wider font
        // shrinks the label rather than cutting it.
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 10
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        elide: Text.ElideRight
    }

    HoverHandler { id: hover }
    ToolTip {
        id: tip
        objectName: chip.objectName + "_tooltip"
        visible: hover.hovered && label.truncated
        text: chip.text
        // Below the pill, wrapped: a failure text can be longer than the window.
        y: chip.height + 4
        width: Math.min(implicitWidth, 360)
        font.family: chip.font_family
        contentItem: Text {
            text: tip.text
            font: tip.font
            color: tip.palette.toolTipText
            wrapMode: Text.Wrap
            // Messages carry texts from servers and peers.
            textFormat: Text.PlainText
        }
    }
}
