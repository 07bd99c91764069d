import QtQuick
import QtQuick.Templates as T

// The one button style of the setup window: a capsule, solid in the label colour when
// `filled`, tinted with the secondary colour otherwise.
T.Button {
    id: control

    property bool filled: false

    SystemPalette {
        id: palette
        colorGroup: SystemPalette.Active
    }
    readonly property color primary: palette.windowText
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, 0.5)

    font.pointSize: 13 * 0.75
    font.weight: Font.DemiBold
    leftPadding: 14
    rightPadding: 14
    topPadding: 7
    bottomPadding: 7
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    // Disabled buttons fade as the platform's own do; pressed ones dim a little.
    opacity: (enabled ? 1 : 0.4) * (down ? 0.8 : 1)

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.filled ? palette.window : control.primary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: height / 2
        color: control.filled ? control.primary : Qt.rgba(control.secondary.r, control.secondary.g,
                                                          control.secondary.b, control.secondary.a * 0.14)
    }
}
