// One screen of the layout on the canvas: its names, state lines, gear and
// badge, drawn from its row of the machines model. The tile keeps no state
// of its own: the drag lives on the window (so the canvas pointer area and
// the logic see the same drag) and a press only writes the window's
// properties and raises its callbacks.
import QtQuick
import Pondrel.Ui

Rectangle {
    id: tile
    objectName: "screen_tile"
    required property QtObject app
    required property var model
    // The canvas's top-left corner in the window's content (the layout
    // card's): where a press on the tile places the machine details window.
    required property real canvas_origin_x
    required property real canvas_origin_y
    property string font_family: ""

    readonly property string key: model.key
    readonly property bool dragged: app.tile_dragging && app.dragged_tile_key === key
    readonly property bool badged: model.current || model.source
    readonly property real badge_width: model.current ? app.current_button_width : app.source_button_width
    readonly property real state_width: badged ? width - badge_width - 42 : width - 28

    // Held where the drag took it: the model may move under the tile while
    // the pointer is down (the logic follows the drag, a peer's layout
    // arrives), but the tile stays under the pointer until it lets go.
    property real held_x: 0
    property real held_y: 0
    onDraggedChanged: if (dragged) { held_x = model.x; held_y = model.y }
    x: dragged ? held_x + app.drag_offset_x : model.x
    y: dragged ? held_y + app.drag_offset_y : model.y
    width: model.width
    height: model.height
    radius: 6
    border.width: 1
    color: model.current ? Theme.current_tile : model.online ? Theme.surface : Theme.offline_tile
    border.color: model.current || model.online ? Theme.accent : Theme.border

    component Line: Text {
        font.family: tile.font_family
        textFormat: Text.PlainText
        clip: true
    }

    function copy_details() {
        app.machine_details_key = model.key
        app.machine_details_device_id = model.device_id
        app.machine_details_name_text = model.label
        app.machine_details_address_text = model.address_text
        app.machine_details_state_text = model.state_text
        app.machine_details_shared = model.enabled
        app.machine_details_online = model.online
    }
    function request_details(px, py) {
        copy_details()
        app.machine_details_x = px
        app.machine_details_y = py
        app.machine_details_open = true
        app.machine_details_requested()
        app.recent_connections_open = false
    }
    function end_drag() {
        app.tile_dragging = false
        app.dragged_tile_key = ""
        app.drag_offset_x = 0
        app.drag_offset_y = 0
    }

    MouseArea {
        id: dragArea
        objectName: "screen_tile_drag_area"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        property point pressed_at
        function offset(mouse) {
            // In canvas units: the tile itself moves under the pointer.
            const p = mapToItem(tile.parent, mouse.x, mouse.y)
            return Qt.point(p.x - pressed_at.x, p.y - pressed_at.y)
        }
        onPressed: (mouse) => {
            if (mouse.button === Qt.RightButton) {
                tile.end_drag()
                tile.request_details(tile.canvas_origin_x + model.x + mouse.x,
                                     tile.canvas_origin_y + model.y + mouse.y)
                return
            }
            pressed_at = mapToItem(tile.parent, mouse.x, mouse.y)
            tile.app.popups_dismissed()
            tile.app.tile_dragging = true
            tile.app.dragged_tile_key = tile.key
            tile.app.drag_offset_x = 0
            tile.app.drag_offset_y = 0
            tile.app.tile_drag_started(tile.key)
        }
        onPositionChanged: (mouse) => {
            if (!tile.dragged || !(mouse.buttons & Qt.LeftButton)) return
            const d = offset(mouse)
            tile.app.drag_offset_x = d.x
            tile.app.drag_offset_y = d.y
            tile.app.tile_drag_moved(tile.key, d.x, d.y)
        }
        onReleased: (mouse) => {
            if (mouse.button !== Qt.LeftButton || !tile.dragged) return
            const d = offset(mouse)
            tile.app.drag_offset_x = d.x
            tile.app.drag_offset_y = d.y
            const key = tile.key
            tile.app.tile_drag_committed(key, d.x, d.y)
            tile.end_drag()
        }
    }

    Line {
        objectName: "screen_tile_name"
        x: 14; y: 10; width: tile.width - 58; height: 20
        text: model.label
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Theme.text_strong
    }

    Rectangle {
        objectName: "screen_tile_gear"
        x: tile.width - 38; y: 8; width: 24; height: 24
        radius: 6
        border.width: 1
        color: gearArea.containsMouse ? Theme.surface : Theme.surface_soft
        border.color: model.enabled ? Theme.accent : Theme.border

        Canvas {
            id: gearIcon
            objectName: "screen_tile_gear_icon"
            x: 4.5; y: 4.5; width: 15; height: 15
            property color fill: model.enabled ? Theme.accent : Theme.text_muted
            onFillChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.scale(width / 24, height / 24)
                ctx.fillStyle = fill
                ctx.path = "M19.4 13.5c.1-.5.1-1 .1-1.5s0-1-.1-1.5l2-1.5-2-3.5-2.4 1a7.4 7.4 0 0 0-2.6-1.5L14 2h-4l-.4 2.5A7.4 7.4 0 0 0 7 6L4.6 5 2.6 8.5l2 1.5c-.1.5-.1 1-.1 1.5s0 1 .1 1.5l-2 1.5 2 3.5 2.4-1a7.4 7.4 0 0 0 2.6 1.5L10 22h4l.4-2.5A7.4 7.4 0 0 0 17 18l2.4 1 2-3.5-2-1.5ZM12 15.4A3.4 3.4 0 1 1 12 8.6a3.4 3.4 0 0 1 0 6.8Z"
                ctx.fill()
            }
        }
        MouseArea {
            id: gearArea
            objectName: "screen_tile_gear_area"
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton | Qt.MiddleButton
            onClicked: (mouse) => {
                if (mouse.button !== Qt.LeftButton) return
                tile.request_details(tile.canvas_origin_x + model.x + tile.width + 8,
                                     tile.canvas_origin_y + model.y + 8)
            }
        }
    }

    Line {
        objectName: "screen_tile_address"
        x: 14; y: 32; width: tile.width - 28; height: 16
        text: model.address_text
        font.pixelSize: 10
        color: Theme.text_muted
    }
    Line {
        objectName: "screen_tile_resolution"
        x: 14; y: 49; width: tile.width - 28; height: 15
        text: model.size_text
        font.pixelSize: 9
        color: Theme.text_muted
    }
    Line {
        objectName: "screen_tile_connection"
        x: 14; y: 68; width: tile.state_width; height: 14
        text: model.remote ? (model.online ? tile.app.online_text : tile.app.offline_text) : tile.app.local_label_text
        font.pixelSize: 10
        font.weight: Font.DemiBold
        color: model.enabled ? Theme.accent : Theme.text_muted
    }
    Line {
        objectName: "screen_tile_sharing"
        x: 14; y: 82; width: tile.state_width; height: 14
        text: model.enabled ? tile.app.shared_text : tile.app.not_shared_text
        font.pixelSize: 10
        font.weight: Font.DemiBold
        color: model.enabled ? Theme.accent : Theme.text_muted
    }

    Loader {
        objectName: "screen_tile_badge_slot"
        active: tile.badged
        x: tile.width - tile.badge_width - 14; y: tile.height - 36
        sourceComponent: Rectangle {
            objectName: "screen_tile_badge"
            width: tile.badge_width; height: 22
            radius: 5
            border.width: 1
            color: model.current ? Theme.on_accent : Theme.source_badge_fill
            border.color: model.current ? Theme.accent : Theme.source_badge_line
            Text {
                objectName: "screen_tile_badge_text"
                anchors.fill: parent
                text: model.current ? tile.app.current_label_text : tile.app.source_label_text
                textFormat: Text.PlainText
                font.family: tile.font_family
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: model.current ? Theme.accent : Theme.source_badge_text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
