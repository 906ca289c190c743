// Covers the whole layout card while any pop-up or modal dialog is open:
// presses there dismiss the pop-ups, or do nothing while a dialog is modal.
import QtQuick

PopupPress {
    objectName: "popup_click_shield"
    cursorShape: Qt.ArrowCursor
}
