// A white card with the palette's border and corner radius.
import QtQuick

Rectangle {
    radius: 8
    color: "#ffffff"
    border.width: 1
    border.color: "#cfddef"
}
