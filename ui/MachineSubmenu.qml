// One machine's submenu: switch sharing to it, remove it (remote machines
// only), and share or withhold each of its keyboards and mice (only while
// the stored settings let input devices be shared). It holds its row and
// nothing else; every choice raises a window callback.
import QtQuick
import QtQuick.Controls.Basic

Menu {
    id: sub
    objectName: "MainSubmenu"
    required property QtObject app
    required property var model
    readonly property var row: model
    title: row.label

    component Entry: MenuItem { height: 28 }
    component DeviceMenu: Menu {
        id: devices
        property QtObject app
        property var rows: []
        Instantiator {
            model: devices.rows
            delegate: MenuItem {
                id: deviceEntry
                objectName: "MainSubmenuNestedItem"
                height: 28
                text: modelData.name
                contentItem: MenuLabel { entry: deviceEntry }
                onTriggered: devices.app.input_device_sharing_toggled(modelData.machine_id, modelData.id,
                                                                      !modelData.shared)
            }
            onObjectAdded: (index, object) => devices.insertItem(index, object)
            onObjectRemoved: (index, object) => devices.removeItem(object)
        }
    }

    Entry {
        objectName: "MainSubmenuItem1"
        text: sub.row.enabled ? sub.app.stop_sharing_text : sub.app.start_sharing_text
        enabled: sub.row.online || !sub.row.remote
        onTriggered: sub.app.layout_and_sharing_applied(sub.row.key, !sub.row.enabled)
    }
    Instantiator {
        id: removeGroup
        model: 1
        active: sub.row.remote
        delegate: QtObject {
            property MenuSeparator separator: MenuSeparator {}
            property MenuItem remove: Entry {
                objectName: "MainSubmenuItem3"
                text: sub.app.remove_text
                onTriggered: sub.app.screen_layout_applied(sub.row.key)
            }
        }
        onObjectAdded: (index, group) => {
            sub.insertItem(1, group.separator)
            sub.insertItem(2, group.remove)
        }
        onObjectRemoved: (index, group) => {
            sub.removeItem(group.remove)
            sub.removeItem(group.separator)
        }
    }
    Instantiator {
        model: 1
        active: sub.app.stored_sharing_enabled
        delegate: QtObject {
            property MenuSeparator separator: MenuSeparator {}
            property Menu keyboards: DeviceMenu {
                objectName: "MainSubmenuItem5"
                app: sub.app
                title: sub.app.keyboards_text
                rows: sub.row.keyboards
            }
            property Menu mice: DeviceMenu {
                objectName: "MainSubmenuItem6"
                app: sub.app
                title: sub.app.mice_text
                rows: sub.row.mice
            }
        }
        onObjectAdded: (index, group) => {
            const at = 1 + removeGroup.count * 2
            sub.insertItem(at, group.separator)
            sub.insertMenu(at + 1, group.keyboards)
            sub.insertMenu(at + 2, group.mice)
        }
        onObjectRemoved: (index, group) => {
            sub.removeMenu(group.mice)
            sub.removeMenu(group.keyboards)
            sub.removeItem(group.separator)
        }
    }
}
