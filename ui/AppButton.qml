// The program's push button: a label in a rounded box, primary (blue),
// strong (dark, while sharing is on) or plain, compact or regular.
import QtQuick

Rectangle {
    id: button
    property string text
    property bool compact: false
    property bool primary: false
    property bool strong: false
    signal clicked()

    radius: compact ? 6 : 8
    color: strong ? "#142134" : primary ? (area.pressed ? "#1f51c0" : "#2863e6")
                                        : (area.pressed ? "#e2ebf7" : "#ffffff")
    border.width: primary || strong ? 0 : 1
    border.color: "#cfddef"

    Text {
        objectName: button.objectName + "_label"
        anchors.fill: parent
        text: button.text
        font.pixelSize: button.compact ? 11 : 13
        font.weight: Font.DemiBold
        color: button.primary || button.strong ? "#ffffff" : "#142134"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }
    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
