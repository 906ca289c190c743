// Slot of the main window for its update_panel; its content is drawn by the
// main-window content's own component and is not part of the frame.
import QtQuick

Item {
    objectName: "update_panel"
    required property QtObject app
}
