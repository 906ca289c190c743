// Slot of the layout view for one of its grid lines (given its index);
// its drawing belongs to the layout view's own component.
import QtQuick

Item {
    objectName: "layout_grid_line_b"
    required property QtObject app
    property int line: 0
}
