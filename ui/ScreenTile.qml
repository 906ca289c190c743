// Slot of the layout canvas for one screen tile (one per row of the
// machines model); the tile's drawing and drag belong to its own component.
import QtQuick

Item {
    objectName: "screen_tile"
    required property QtObject app
    required property string key
}
