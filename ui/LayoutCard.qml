// The white card with the screen-layout view: the view and its clip with
// the grid lines, the canvas with the screen tiles (its size is the
// logic's, Theme.canvas_width × Theme.canvas_height), the title, the
// connection count, the Recent Connections button, and the notices and
// click shield that lie above it all.
import QtQuick
import Pondrel.Ui

Card {
    id: card
    required property QtObject app
    // The window's default family (MainWindow sets it).
    property string font_family: ""
    // The canvas's top-left corner in the window's content (the card lies
    // 352 in, below the update panel while it is open; the view 12 inside
    // it), which turns canvas points into the window points the logic
    // places the machine details window by.
    readonly property real canvas_origin_x: 364 + (width - 24 - Theme.canvas_width) / 2
    readonly property real canvas_origin_y: (app.update_panel_open ? app.update_panel_height + 36 : 24)
                                            + (height - 24 - Theme.canvas_height) / 2

    Rectangle {
        objectName: "layout_view"
        x: 12; y: 12; width: card.width - 24; height: card.height - 24
        color: Theme.layout_view

        Item {
            id: viewClip
            objectName: "layout_view_clip"
            x: 0; y: 0; width: parent.width; height: parent.height
            clip: true

            Repeater {
                objectName: "grid_lines_a"
                model: 13
                delegate: LayoutGridLineA { required property int index; app: card.app; line: index; view_width: viewClip.width; view_height: viewClip.height }
            }
            Repeater {
                objectName: "grid_lines_b"
                model: 12
                delegate: LayoutGridLineB { required property int index; app: card.app; line: index; view_width: viewClip.width; view_height: viewClip.height }
            }
            Item {
                objectName: "layout_canvas"
                x: (viewClip.width - Theme.canvas_width) / 2; y: (viewClip.height - Theme.canvas_height) / 2
                width: Theme.canvas_width; height: Theme.canvas_height

                Repeater {
                    objectName: "screen_tiles"
                    model: card.app.machines
                    delegate: ScreenTile {
                        app: card.app
                        font_family: card.font_family
                        canvas_origin_x: card.canvas_origin_x
                        canvas_origin_y: card.canvas_origin_y
                    }
                }
                // Above the tiles: inside the canvas every press is the
                // logic's to hit-test, so both drag paths end here.
                MouseArea {
                    id: canvasArea
                    objectName: "canvas_pointer_area"
                    x: 0; y: 0; width: Theme.canvas_width; height: Theme.canvas_height
                    acceptedButtons: Qt.AllButtons
                    property point pressed_at
                    function reset_drag() {
                        card.app.tile_dragging = false
                        card.app.dragged_tile_key = ""
                        card.app.drag_offset_x = 0
                        card.app.drag_offset_y = 0
                    }
                    onPressed: (mouse) => {
                        reset_drag()
                        pressed_at = Qt.point(mouse.x, mouse.y)
                        card.app.layout_canvas_pressed(mouse.x, mouse.y, card.canvas_origin_x + mouse.x,
                                                       card.canvas_origin_y + mouse.y,
                                                       mouse.button === Qt.RightButton ? 2 : 1)
                        if (card.app.machine_details_open) card.app.machine_details_requested()
                    }
                    onPositionChanged: (mouse) => {
                        if (!card.app.tile_dragging) return
                        card.app.drag_offset_x = mouse.x - pressed_at.x
                        card.app.drag_offset_y = mouse.y - pressed_at.y
                        card.app.layout_canvas_dragged(mouse.x, mouse.y)
                    }
                    onReleased: (mouse) => {
                        if (!card.app.tile_dragging) return
                        card.app.drag_offset_x = mouse.x - pressed_at.x
                        card.app.drag_offset_y = mouse.y - pressed_at.y
                        card.app.tile_drag_committed(card.app.dragged_tile_key, card.app.drag_offset_x,
                                                     card.app.drag_offset_y)
                        reset_drag()
                    }
                }
            }
        }
    }

    Text {
        objectName: "layout_title"
        x: 24; y: 18; width: 140; height: 28
        text: card.app.screen_layout_text
        color: Theme.text_secondary
        font.family: card.font_family
        font.pixelSize: 13
        font.weight: Font.Bold
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 10
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        elide: Text.ElideRight
    }
    Text {
        objectName: "layout_connection_count"
        x: card.width - card.app.recent_connections_button_width - 176; y: 20; width: 148; height: 28
        text: card.app.connected_count_text
        color: Theme.text_muted
        font.family: card.font_family
        font.pixelSize: 11
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        elide: Text.ElideRight
    }
    Item {
        objectName: "recent_button_holder"
        x: 0; y: 0; width: 0; height: 0
        // Clipping a 0 × 0 holder hides the button and takes it out of reach
        // of the pointer while an update is on offer.
        clip: card.app.update_window_open || card.app.update_notice_pending
        AppButton {
            objectName: "recent_connections_button"
            x: card.width - 20 - card.app.recent_connections_button_width; y: 20
            width: card.app.recent_connections_button_width; height: 30
            compact: true
            font_family: card.font_family
            visible: !parent.clip
            text: card.app.recent_connections_text
            // The window opens at the pointer; where there is none it falls
            // back to 4 below the button's left edge, in the window's content.
            onClicked: {
                card.app.child_window_x = card.x + x
                card.app.child_window_y = card.y + y + height + 4
                card.app.popups_dismissed()
                card.app.recent_connections_open = true
                card.app.machine_details_open = false
                card.app.manual_connect_open = false
                card.app.recent_connections_requested()
            }
        }
    }

    Loader {
        objectName: "update_notice_slot"
        active: card.app.update_notice_pending && !card.app.update_panel_open
        sourceComponent: UpdateNotice { app: card.app; font_family: card.font_family; card_width: card.width; card_height: card.height }
    }
    Loader {
        objectName: "permission_notice_slot"
        active: card.app.permission_notice_visible
        sourceComponent: PermissionNotice { app: card.app; font_family: card.font_family; card_width: card.width; card_height: card.height }
    }
    Loader {
        objectName: "popup_click_shield_slot"
        active: card.app.recent_connections_open || card.app.machine_details_open
                || card.app.manual_connect_open || card.app.close_dialog_open
                || card.app.about_window_open || card.app.settings_window_open
        sourceComponent: PopupClickShield {
            app: card.app
            x: 0; y: 0; width: card.width; height: card.height
        }
    }
}
