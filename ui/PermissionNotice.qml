// Slot of the main window for its permission_notice; its content is drawn by the
// main-window content's own component and is not part of the frame.
import QtQuick

Item {
    objectName: "permission_notice"
    required property QtObject app
}
