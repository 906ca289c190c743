// The soft shadow laid under a card, a few pixels lower than the card.
import QtQuick
import Pondrel.Ui

Rectangle {
    radius: 8
    color: Theme.card_shadow
}
