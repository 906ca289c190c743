// The window's menus where the platform has no application menu bar of its
// own: File, Recent, Sharing, Machines, Language and Help at the top of the
// window. Every title and state is bound to the window and every entry only
// raises the window's callbacks, so the menus hold nothing but copies of
// their rows. Entries that come and go (placeholders, one per row) are put
// in place by index as their models change.
import QtQuick
import QtQuick.Controls.Basic
import Pondrel.Ui

MenuBar {
    id: bar
    objectName: "context_menu_host"
    required property QtObject app
    height: 28
    // The family is the window's (it sets it); the menus take it from here.
    font.pixelSize: 12

    delegate: MenuBarItem {
        topPadding: 5; bottomPadding: 5; leftPadding: 10; rightPadding: 10
        font: bar.font
    }
    background: Rectangle {
        color: Theme.surface
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.line }
    }

    component Entry: MenuItem {
        height: 28
    }
    // Peer-sent names go in as plain text and are cut at the entry's edge.
    component NameEntry: Entry {
        id: named
        contentItem: MenuLabel { entry: named }
    }
    component PlainMenu: Menu {
        // A submenu's own entry shows its (peer-sent) title as plain text.
        delegate: MenuItem {
            id: sub
            contentItem: MenuLabel { entry: sub }
        }
    }

    PlainMenu {
        objectName: "menu_file"
        title: bar.app.menu_file_text
        Entry {
            id: runAtLogin
            objectName: "menu_run_at_login"
            text: bar.app.run_at_login_text
            checkable: true
            checked: bar.app.run_at_login
            // The mark follows the setting, not the click: the handler
            // sets the setting back when it has been applied.
            onTriggered: {
                const wanted = !bar.app.run_at_login
                checked = Qt.binding(() => bar.app.run_at_login)
                bar.app.gui_autostart_changed(wanted)
            }
        }
        MenuSeparator {}
        Entry { objectName: "menu_minimize"; text: bar.app.minimize_text; onTriggered: bar.app.minimize_requested() }
        MenuSeparator {}
        Entry { objectName: "menu_quit"; text: bar.app.quit_text; onTriggered: bar.app.quit_requested() }
    }

    PlainMenu {
        id: recentMenu
        objectName: "menu_recent"
        title: bar.app.menu_recent_text
        Instantiator {
            id: recentPlaceholder
            // An integer model of 0 still makes one object here: switch it instead.
            model: 1
            active: !bar.app.has_recent_connections
            delegate: Entry { objectName: "MainMenuItem1"; text: bar.app.no_machines_text; enabled: false }
            onObjectAdded: (index, object) => recentMenu.insertItem(0, object)
            onObjectRemoved: (index, object) => recentMenu.removeItem(object)
        }
        Instantiator {
            model: bar.app.recent_connections
            delegate: NameEntry {
                objectName: "MainMenuItem8"
                text: model.label
                property string key: model.key
                onTriggered: bar.app.screen_layout_edited(key)
            }
            onObjectAdded: (index, object) => recentMenu.insertItem(recentPlaceholder.count + index, object)
            onObjectRemoved: (index, object) => recentMenu.removeItem(object)
        }
    }

    PlainMenu {
        objectName: "menu_sharing"
        title: bar.app.menu_sharing_text
        Entry {
            objectName: "menu_start_sharing"
            text: bar.app.start_sharing_text
            enabled: !bar.app.sharing_active
            onTriggered: bar.app.sharing_set_requested(true)
        }
        Entry {
            objectName: "menu_stop_sharing"
            text: bar.app.stop_sharing_text
            enabled: bar.app.sharing_active
            onTriggered: bar.app.sharing_set_requested(false)
        }
    }

    PlainMenu {
        id: machinesMenu
        objectName: "menu_machines"
        title: bar.app.menu_machines_text
        Instantiator {
            id: machinesPlaceholder
            model: 1
            active: machineRows.count === 0
            delegate: Entry { objectName: "MainMenuItem2"; text: bar.app.no_machines_text; enabled: false }
            onObjectAdded: (index, object) => machinesMenu.insertItem(0, object)
            onObjectRemoved: (index, object) => machinesMenu.removeItem(object)
        }
        Instantiator {
            id: machineRows
            model: bar.app.machines
            delegate: MachineSubmenu { app: bar.app }
            onObjectAdded: (index, object) => machinesMenu.insertMenu(machinesPlaceholder.count + index, object)
            onObjectRemoved: (index, object) => machinesMenu.removeMenu(object)
        }
    }

    PlainMenu {
        id: languageMenu
        objectName: "menu_language"
        title: bar.app.language_text
        Instantiator {
            model: bar.app.language_options
            delegate: Entry {
                objectName: "MainMenuItem7"
                text: modelData
                onTriggered: bar.app.language_selected(text)
            }
            onObjectAdded: (index, object) => languageMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => languageMenu.removeItem(object)
        }
    }

    PlainMenu {
        objectName: "menu_help"
        title: bar.app.menu_help_text
        Entry { objectName: "menu_website"; text: bar.app.official_website_text; onTriggered: bar.app.open_website() }
        Entry { objectName: "menu_check_updates"; text: bar.app.check_for_updates_text; onTriggered: bar.app.update_check_requested() }
        MenuSeparator {}
        Entry { objectName: "menu_about"; text: bar.app.about_title_text; onTriggered: bar.app.about_requested() }
    }
}
