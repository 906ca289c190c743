// What closing the main window offers: keep running in the tray, quit, or
// go back. Each button only reports; the GUI's logic acts.
import QtQuick
import QtQuick.Window
import Pondrel.Ui

Window {
    id: root
    objectName: "close_to_tray_dialog"
    property QtObject bridge: null

    property string title_text: "Close Pondrel"
    property string prompt_text: "Minimize to tray or quit Pondrel?"
    property string minimize_text: "Minimize"
    property string quit_text: "Quit"
    property string cancel_text: "Cancel"
    property string font_family: ""
    signal minimize_requested()
    signal quit_requested()
    signal cancel_requested()
    onMinimize_requested: { if (bridge) bridge.minimize_requested() }
    onQuit_requested: { if (bridge) bridge.quit_requested() }
    onCancel_requested: { if (bridge) bridge.cancel_requested() }
    onClosing: (close) => { if (bridge) close.accepted = bridge.close_request() }

    title: title_text
    color: Theme.surface
    width: 390; height: 133
    minimumWidth: 390; minimumHeight: 133
    visible: false

    Rectangle {
        id: panel
        objectName: "close_dialog_panel"
        x: 8; y: 8; width: root.width - 16; height: root.height - 16
        color: Theme.surface

        Text {
            objectName: "close_dialog_prompt"
            x: 22; y: 12; width: panel.width - 44; height: 36
            text: LineBreaks.phrased(root.prompt_text)
            font.family: root.font_family
            font.pixelSize: 12; font.weight: 500
            color: Theme.text_muted
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
            clip: true
        }
        AppButton {
            font_family: root.font_family
            objectName: "close_minimize_button"
            x: panel.width - 288; y: panel.height - 50; width: 112; height: 30
            compact: true
            text: root.minimize_text
            onClicked: root.minimize_requested()
        }
        AppButton {
            font_family: root.font_family
            objectName: "close_quit_button"
            x: panel.width - 168; y: panel.height - 50; width: 74; height: 30
            compact: true; dark: true
            text: root.quit_text
            onClicked: root.quit_requested()
        }
        AppButton {
            font_family: root.font_family
            objectName: "close_cancel_button"
            x: panel.width - 86; y: panel.height - 50; width: 66; height: 30
            compact: true
            text: root.cancel_text
            onClicked: root.cancel_requested()
        }
    }
}
