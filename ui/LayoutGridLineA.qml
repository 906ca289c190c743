// One of the 13 vertical lines that divide the layout view into equal
// columns; it follows the view's size, never the layout's zoom.
import QtQuick
import Pondrel.Ui

Rectangle {
    objectName: "layout_grid_line_a"
    required property QtObject app
    property int line: 0
    property real view_width: 0
    property real view_height: 0
    x: view_width * line / 13
    y: 0
    width: 1
    height: view_height
    color: Theme.grid_line
}
