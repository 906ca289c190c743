// A left or right press that closes the non-modal pop-up windows (recent
// connections, machine details) unless a modal dialog is open; every other
// press, move or release is swallowed. Both the window-wide dismiss area
// and the layout card's click shield are one of these.
import QtQuick

MouseArea {
    required property QtObject app
    acceptedButtons: Qt.LeftButton | Qt.RightButton | Qt.MiddleButton
    hoverEnabled: false
    onPressed: (mouse) => {
        if (mouse.button !== Qt.LeftButton && mouse.button !== Qt.RightButton) return
        if (app.manual_connect_open || app.close_dialog_open || app.about_window_open
                || app.settings_window_open) return
        app.popups_dismissed()
        app.recent_connections_open = false
        app.machine_details_open = false
    }
}
