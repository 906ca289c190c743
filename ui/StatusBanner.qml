// Slot of the main window for its status_banner; its content is drawn by the
// main-window content's own component and is not part of the frame.
import QtQuick

Item {
    objectName: "status_banner"
    required property QtObject app
}
