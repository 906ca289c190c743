// The main window's root: the window, its content area with the backdrop,
// the window-wide dismiss area, the sidebar, the layout card with its
// shadow, and the conditional children placed by their conditions. Every
// property and callback is the bridge's (`app`); this file holds no state
// of its own beyond layout values derived from the window size.
import QtQuick
import QtQuick.Window
import Pondrel.Ui

Window {
    id: root
    objectName: "main_window"
    required property QtObject app

    title: app.window_title_text
    color: Theme.backdrop
    // The window's default family, which every text, field and button in it
    // takes (the toolkit has no window-wide font for its plain texts). None
    // set means the toolkit's default: an empty family would pick the first
    // installed font instead.
    readonly property string font_family: app.default_font_family !== "" ? app.default_font_family
                                                                        : Qt.application.font.family
    // The menus live in the window here (there is no application menu bar
    // to hand them to); the window grows by their height so the content
    // keeps the size its elements are laid out for.
    readonly property real menu_bar_height: menuHost.height
    width: 882
    height: 648 + menu_bar_height
    minimumWidth: 882
    minimumHeight: 648 + menu_bar_height
    visible: false

    readonly property real content_height: height - menu_bar_height
    readonly property real sidebar_height: content_height - 24
    readonly property real layout_view_y: app.update_panel_open ? app.update_panel_height + 24 : 12
    readonly property real layout_view_height: app.update_panel_open
        ? content_height - app.update_panel_height - 36 : content_height - 24
    readonly property real layout_view_width: width - 364
    readonly property real layout_shadow_y: app.update_panel_open ? app.update_panel_height + 32 : 20
    readonly property real layout_shadow_height: app.update_panel_open
        ? content_height - app.update_panel_height - 44 : content_height - 32

    onClosing: (close) => { close.accepted = !app.close_request() }

    ContextMenuHost {
        id: menuHost
        app: root.app
        font.family: root.font_family
        x: 0; y: 0
        width: root.width
    }

    Item {
        id: content
        objectName: "content"
        x: 0; y: root.menu_bar_height
        width: root.width; height: root.content_height

        Rectangle {
            objectName: "backdrop"
            anchors.fill: parent
            color: Theme.backdrop
        }

        Rectangle {
            id: base
            objectName: "base"
            anchors.fill: parent
            color: Theme.backdrop

            PopupPress {
                objectName: "dismiss_area"
                app: root.app
                anchors.fill: parent
                enabled: root.app.recent_connections_open || root.app.machine_details_open
            }

            Sidebar {
                objectName: "side_panel"
                app: root.app
                font_family: root.font_family
                x: 12; y: 12
                width: 328; height: root.sidebar_height
            }

            CardShadow {
                objectName: "layout_card_shadow"
                x: 352; y: root.layout_shadow_y
                width: root.width - 364; height: root.layout_shadow_height
            }

            Loader {
                objectName: "update_panel_slot"
                active: root.app.update_panel_open
                sourceComponent: UpdatePanel { app: root.app; font_family: root.font_family; window_width: root.width }
            }

            LayoutCard {
                objectName: "layout_card"
                app: root.app
                font_family: root.font_family
                x: 352; y: root.layout_view_y
                width: root.layout_view_width; height: root.layout_view_height
            }

            // The embedded update page's place: its host puts the page in
            // when an offer asks for it (the web engine is loaded then, not
            // with the window) and takes it out when it closes.
            Item {
                objectName: "update_page_slot"
                visible: false
            }
        }
    }
}
