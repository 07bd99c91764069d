import QtQuick

Item {
    width: 520
    height: 640
}
