// The fixed left column: heading, device card, the sharing and minimise
// buttons, the settings card, the status banner's place and the footer
// with the language selector, version and product name.
import QtQuick
import QtQuick.Controls.Basic
import Pondrel.Ui

Rectangle {
    id: side
    required property QtObject app
    // The window's default family (MainWindow sets it).
    property string font_family: ""
    color: Theme.backdrop

    // Labels in fixed boxes shrink a little before they are cut: the boxes
    // were measured for a narrower font than the ones found here. Below 10
    // a label is no longer read, so it stops there.
    component Label: Text {
        font.family: side.font_family
        color: Theme.text_muted
        font.pixelSize: 12
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 10
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        elide: Text.ElideRight
    }
    component Value: Text {
        font.family: side.font_family
        color: Theme.text_strong
        font.pixelSize: 12
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignRight
        textFormat: Text.PlainText
        elide: Text.ElideRight
    }
    component Divider: Rectangle { color: Theme.line }

    Text {
        objectName: "heading_text"
        x: 0; y: 0; width: 328; height: 52
        text: side.app.window_title_text
        color: Theme.heading
        font.family: side.font_family
        font.pixelSize: 22
        font.weight: Font.DemiBold
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        elide: Text.ElideRight
    }

    CardShadow { objectName: "device_card_shadow"; x: 0; y: 51; width: 328; height: 218 }
    Card {
        objectName: "device_card"
        x: 0; y: 46; width: 328; height: 218

        StatusChip {
            objectName: "status_pill"
            x: 308 - side.app.status_chip_width; y: 15
            width: side.app.status_chip_width; height: 28
            active: side.app.core_running
            font_family: side.font_family
            text: side.app.core_running ? side.app.running_text : side.app.status_text_text
        }
        Text {
            objectName: "device_card_heading"
            x: 22; y: 18; width: 274 - side.app.status_chip_width; height: 24
            text: side.app.auto_discover_same_name_text
            color: Theme.text_muted
            font.family: side.font_family
            font.pixelSize: 12
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 10
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            elide: Text.ElideRight
        }
        Divider { objectName: "device_card_divider_1"; x: 22; y: 58; width: 284; height: 1 }
        Label { objectName: "this_device_label"; x: 22; y: 70; width: 110; height: 24; text: side.app.this_device_text }
        Value { objectName: "local_address_value"; x: 150; y: 70; width: 156; height: 24; text: side.app.local_address_text }
        Label { objectName: "dpi_label"; x: 22; y: 107; width: 110; height: 24; text: side.app.dpi_label_text }
        Value { objectName: "dpi_value"; x: 150; y: 107; width: 156; height: 24; text: side.app.dpi_value_text; color: Theme.text_secondary }
        Divider { objectName: "device_card_divider_2"; x: 22; y: 135; width: 284; height: 1 }
        Label { objectName: "peers_label"; x: 22; y: 147; width: 88; height: 24; text: side.app.peers_text }
        Value {
            objectName: "connected_count_value"
            x: 108; y: 147; width: 198; height: 24
            text: side.app.connected_count_text
            font.pixelSize: 13
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignLeft
        }
        AppButton {
            objectName: "manual_connect_button"
            x: 308 - side.app.manual_connect_button_width; y: 174
            width: side.app.manual_connect_button_width; height: 30
            compact: true
            primary: true
            font_family: side.font_family
            text: side.app.manual_connect_text
            onClicked: {
                side.app.manual_connect_open = true
                side.app.manual_connect_requested()
                side.app.recent_connections_open = false
                side.app.machine_details_open = false
            }
        }
    }

    AppButton {
        objectName: "share_input_button"
        x: 0; y: 276; width: side.app.sharing_button_width; height: 40
        primary: !side.app.sharing_active
        strong: side.app.sharing_active
        font_family: side.font_family
        text: side.app.share_input_text
        onClicked: side.app.sharing_toggle_requested()
    }
    AppButton {
        objectName: "minimize_button"
        x: side.app.sharing_button_width + 12; y: 276
        width: side.app.minimize_button_width; height: 40
        font_family: side.font_family
        text: side.app.minimize_text
        onClicked: side.app.minimize_requested()
    }

    CardShadow { objectName: "settings_card_shadow"; x: 0; y: 343; width: 328; height: 224 }
    Card {
        objectName: "settings_card"
        x: 0; y: 339; width: 328; height: 224

        Text {
            objectName: "settings_title"
            x: 16; y: 14; width: 296; height: 18
            text: side.app.settings_text
            color: Theme.text_strong
            font.family: side.font_family
            font.pixelSize: 13
            font.weight: Font.DemiBold
            textFormat: Text.PlainText
            elide: Text.ElideRight
        }
        // The hint beside it is right-aligned, so a label a pixel too wide
        // even at 10 runs into empty space rather than losing its end.
        Label {
            objectName: "share_name_label"
            x: 16; y: 42; width: 66; height: 18
            text: side.app.share_name_text
            font.pixelSize: 11
            font.weight: Font.DemiBold
            elide: Text.ElideNone
        }
        Text {
            objectName: "share_name_hint"
            x: 78; y: 42; width: 234; height: 18
            text: side.app.auto_discover_same_name_text
            color: Theme.text_faint
            font.family: side.font_family
            font.pixelSize: 11
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 10
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            elide: Text.ElideRight
        }
        TextField {
            id: shareName
            objectName: "share_name_edit"
            x: 16; y: 64; width: 296; height: 42
            font.family: side.font_family
            placeholderText: side.app.share_name_text
            text: side.app.configured_share_name
            onTextEdited: side.app.settings_edited(shareName.text, password.text)
            onAccepted: side.app.settings_submitted(shareName.text, password.text)
        }
        Label { objectName: "password_label"; x: 16; y: 122; width: 296; height: 18; text: side.app.password_text; font.weight: Font.DemiBold; color: Theme.password_label }
        TextField {
            id: password
            objectName: "password_edit"
            x: 16; y: 142; width: 296; height: 36
            font.family: side.font_family
            echoMode: TextInput.Password
            placeholderText: side.app.optional_hint_text
            text: side.app.configured_password
            onTextEdited: side.app.settings_edited(shareName.text, password.text)
            onAccepted: side.app.settings_submitted(shareName.text, password.text)
        }
        CheckBox {
            objectName: "run_at_login_box"
            x: 16; y: 188; width: 296; height: 24
            font.family: side.font_family
            text: side.app.run_at_login_text
            checked: side.app.run_at_login
            onToggled: side.app.gui_autostart_changed(checked)
        }
    }

    // A running transfer takes the footer's place at the panel's bottom:
    // the panel has no free strip the banner's height anywhere else, and
    // there it stays whole at the window's smallest size.
    readonly property bool banner_shown: side.app.status_banner_visible
    Loader {
        objectName: "status_banner_slot"
        x: 0; y: side.height - 56
        active: side.banner_shown
        sourceComponent: StatusBanner { app: side.app; font_family: side.font_family }
    }

    FocusScope { objectName: "focus_anchor"; x: 0; y: side.height - 1; width: 1; height: 1 }

    ComboBox {
        id: language
        objectName: "language_combo"
        x: 0; y: side.height - 38; width: 132; height: 32
        font.family: side.font_family
        visible: !side.banner_shown
        model: side.app.language_options
        currentIndex: side.app.language_selector_index
        onActivated: (index) => side.app.language_selected(language.textAt(index))
    }
    Text {
        objectName: "version_text"
        x: 144; y: side.height - 28; width: 80; height: 18
        visible: !side.banner_shown
        text: side.app.version_text
        color: Theme.footer_text
        font.family: side.font_family
        font.pixelSize: 13
        textFormat: Text.PlainText
    }
    Text {
        objectName: "product_text"
        x: 242; y: side.height - 28; width: 80; height: 18
        visible: !side.banner_shown
        text: "Pondrel"
        color: Theme.footer_text
        font.family: side.font_family
        font.pixelSize: 13
        horizontalAlignment: Text.AlignRight
        textFormat: Text.PlainText
    }
}
