// The program's push button: a bordered, rounded box with a centred label,
// primary (blue), dark (slate; `strong` is the main window's name for it)
// or secondary, compact or regular. Hovering changes the fill only; there
// is no pressed look. The label is never wrapped or shortened: a label
// wider than the button stays centred and runs over its edges, unless the
// placing window asks for `fit_label` (a button too narrow for some
// translations): then the label steps down in size until it fits inside
// the button's border, but never below 10, where it would stop being
// readable; past that it runs over the edges as any label does.
import QtQuick
import Pondrel.Ui

Item {
    id: button
    property string text
    property bool primary: false
    property bool dark: false
    property bool strong: false
    property bool compact: false
    property string font_family: ""
    property bool fit_label: false
    signal clicked()

    readonly property bool hovered: area.containsMouse
    readonly property bool dark_look: !primary && (dark || strong)
    readonly property int label_size: compact ? 11 : 13
    readonly property int label_weight: primary || dark_look ? 600 : 500
    // An empty family would pick the system's first font, not the default.
    readonly property string label_family: font_family !== "" ? font_family : Qt.application.font.family
    // Widths grow with the size, so one measure at the full size tells the
    // largest whole size that fits between the two border lines.
    readonly property real label_room: width - 2
    readonly property int fitted_size: !fit_label || natural.advanceWidth <= label_room ? label_size
        : Math.max(10, Math.min(label_size, Math.floor(label_size * label_room / natural.advanceWidth)))

    TextMetrics {
        id: natural
        text: button.fit_label ? button.text : ""
        font.family: button.label_family
        font.pixelSize: button.label_size
        font.weight: button.label_weight
    }

    Rectangle {
        objectName: button.objectName + "_background"
        anchors.fill: parent
        radius: button.compact ? 6 : 8
        border.width: 1
        border.color: button.primary ? Theme.accent : Theme.line
        color: button.primary ? (button.hovered ? Theme.accent_hover : Theme.accent)
             : button.dark_look ? (button.hovered ? Theme.dark_button_hover : Theme.dark_button)
             : (button.hovered ? Theme.surface : Theme.backdrop)
    }
    Text {
        objectName: button.objectName + "_label"
        x: 8; y: 0
        width: button.width - 16; height: button.height
        text: button.text
        font.family: button.label_family
        font.pixelSize: button.fitted_size
        font.weight: button.label_weight
        color: button.primary || button.dark_look ? Theme.on_accent : Theme.text_secondary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        elide: Text.ElideNone
        textFormat: Text.PlainText
    }
    MouseArea {
        id: area
        objectName: button.objectName + "_area"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
