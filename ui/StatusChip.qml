// A coloured dot and a label in a rounded pill: green while active.
import QtQuick

Rectangle {
    id: chip
    property bool active: false
    property string text
    radius: height / 2
    color: active ? "#e8f7ee" : "#fdf1e7"
    border.width: 1
    border.color: active ? "#a7e3bd" : "#f5c9a4"

    Rectangle {
        objectName: chip.objectName + "_dot"
        x: 14; y: 11; width: 6; height: 6
        radius: 3
        color: chip.active ? "#16a34a" : "#ea7a1a"
    }
    Text {
        objectName: chip.objectName + "_text"
        x: 28; y: 0; width: chip.width - 42; height: chip.height
        text: chip.text
        color: chip.active ? "#166534" : "#9a4a0c"
        font.pixelSize: 11
        font.weight: Font.Medium
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        elide: Text.ElideRight
    }
}
