// The soft shadow laid under a card, a few pixels lower than the card.
import QtQuick

Rectangle {
    radius: 8
    color: Qt.rgba(0x0f / 255, 0x31 / 255, 0x5c / 255, 0.06)
}
