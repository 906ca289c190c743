// One of the 12 horizontal lines that divide the layout view into equal
// rows; it follows the view's size, never the layout's zoom.
import QtQuick
import Pondrel.Ui

Rectangle {
    objectName: "layout_grid_line_b"
    required property QtObject app
    property int line: 0
    property real view_width: 0
    property real view_height: 0
    x: 0
    y: view_height * line / 12
    width: view_width
    height: 1
    color: Theme.grid_line
}
