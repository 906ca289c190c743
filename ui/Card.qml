// A white card with the palette's border and corner radius.
import QtQuick
import Pondrel.Ui

Rectangle {
    radius: 8
    color: Theme.surface
    border.width: 1
    border.color: Theme.border
}
