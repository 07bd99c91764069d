import QtQuick

Item {
    property bool filled: false
}
