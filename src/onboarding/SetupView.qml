import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The setup window's content: header, the three steps, the try-it box and the footer. It keeps
// no state but the try box's focus; everything else comes from `setupModel`.
Rectangle {
    id: root

    width: 700
    height: 656
    color: palette.window

    SystemPalette {
        id: palette
        colorGroup: SystemPalette.Active
    }

    // The desktop's semantic colours; they follow its light or dark palette.
    readonly property color primary: palette.windowText
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, 0.5)
    readonly property color textBackground: palette.base
    readonly property bool tryFocused: tryEditor.activeFocus

    // Compact measures of this desktop's window: the four open steps, the header and the footer
    // fit a 1280 × 720 screen with a panel and a title bar, with no scrolling.
    readonly property int headerHeight: 84
    readonly property int cardPadding: 12
    readonly property int cardSpacing: 6
    readonly property int stepsSpacing: 6
    readonly property int stepsTop: 10
    readonly property int tryBoxHeight: 48

    function faded(c, opacity) {
        return Qt.rgba(c.r, c.g, c.b, c.a * opacity)
    }
    // Only spaces and tabs count as blank here: a draft of line breaks still goes to the check.
    function trimmedDraft() {
        return setupModel.keyDraft.replace(/^[ \t]+|[ \t]+$/g, "")
    }

    // The window moves when dragged by its background.
    DragHandler {
        target: null
        onActiveChanged: if (active) root.Window.window.startSystemMove()
    }

    // Return is the footer's default action once the key step is done. While it is open Return
    // never closes the window: in the key field it saves, as a user who pastes a key and presses
    // Return expects, and elsewhere it does nothing, so a key typed with the focus elsewhere
    // cannot be thrown away with the window.
    readonly property bool returnSaves: keyField.activeFocus && saveButton.enabled
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: setupModel.hasKey && !root.returnSaves
        onActivated: setupModel.finish()
    }

    // With the key step open the key field takes the keyboard: typing or Ctrl+V goes into it.
    function focusKeyField() {
        if (!setupModel.hasKey)
            keyField.forceActiveFocus()
    }
    Component.onCompleted: focusKeyField()
    // Brought forward again (a press of the hotkey without a key), or the key just refused.
    Connections {
        target: root.Window.window
        function onActiveChanged() {
            if (root.Window.window && root.Window.window.active)
                root.focusKeyField()
        }
    }
    Connections {
        target: setupModel
        function onHasKeyChanged() { root.focusKeyField() }
    }

    component Badge: Rectangle {
        property int number
        property bool done
        objectName: "badge" + number
        width: 26
        height: 26
        radius: 13
        color: done ? root.primary : root.faded(root.secondary, 0.35)
        Behavior on color { ColorAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        Text {
            anchors.centerIn: parent
            text: parent.done ? "✓" : parent.number
            color: parent.done ? palette.window : "white"
            font.pointSize: (parent.done ? 12 : 13) * 0.75
            font.weight: Font.Bold
        }
    }

    component Card: Rectangle {
        id: card
        default property alias content: body.data
        property int number
        property string title
        property bool done
        property string detail
        property bool showDoneLabel: true
        property alias badge: badge
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 2 * root.cardPadding
        radius: 14
        color: root.faded(root.secondary, 0.07)
        clip: true
        Behavior on implicitHeight {
            enabled: card.showDoneLabel
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }
        ColumnLayout {
            id: body
            x: root.cardPadding
            y: root.cardPadding
            width: parent.width - 2 * root.cardPadding
            spacing: root.cardSpacing
            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                Badge {
                    id: badge
                    number: card.number
                    done: card.done
                }
                Text {
                    text: card.title
                    color: root.primary
                    font.pointSize: 15 * 0.75
                    font.weight: Font.DemiBold
                }
                Item { Layout.fillWidth: true }
                Text {
                    visible: card.showDoneLabel && card.done
                    text: "Готово"
                    color: root.secondary
                    font.pointSize: 12 * 0.75
                    font.weight: Font.Medium
                }
            }
            Text {
                visible: !card.done && card.detail !== ""
                text: card.detail
                color: root.secondary
                font.pointSize: 12.5 * 0.75
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header: the icon beside the name and the line under it, in one dark band.
        Rectangle {
            objectName: "header"
            Layout.fillWidth: true
            Layout.preferredHeight: root.headerHeight
            color: Qt.rgba(0.07, 0.07, 0.07, 1)
            Row {
                anchors.centerIn: parent
                spacing: 16
                Item {
                    width: 52
                    height: 52
                    anchors.verticalCenter: parent.verticalCenter
                    // A soft shadow, 4 down, black at 25 %, spread like a blur.
                    Repeater {
                        model: 4
                        Rectangle {
                            x: -index * 2
                            y: 3 - index * 2
                            width: 52 + index * 4
                            height: 52 + index * 4
                            radius: 14 + index * 2
                            color: Qt.rgba(0, 0, 0, 0.25 / 4)
                        }
                    }
                    Image {
                        anchors.fill: parent
                        source: "qrc:/velmora/icons/velmora.svg"
                        sourceSize: Qt.size(104, 104)
                        smooth: true
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        text: "Velmora"
                        color: "white"
                        font.pointSize: 24 * 0.75
                        font.weight: Font.Bold
                    }
                    Text {
                        text: "Говорите. Текст появится там, где курсор."
                        color: Qt.rgba(1, 1, 1, 0.85)
                        font.pointSize: 14 * 0.75
                        font.weight: Font.Medium
                    }
                }
            }
        }

        // Steps. They fit the window; should they ever not (a larger font), the column scrolls
        // between the fixed header and footer and is cut at the header's edge, never under it.
        Flickable {
            id: stepsScroll
            objectName: "stepsScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumHeight: steps.implicitHeight + root.stepsTop
            Layout.preferredHeight: steps.implicitHeight + root.stepsTop
            contentHeight: steps.implicitHeight + root.stepsTop
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: stepsScroll.contentHeight > stepsScroll.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

        ColumnLayout {
            id: steps
            x: 28
            y: root.stepsTop
            width: stepsScroll.width - 56
            spacing: root.stepsSpacing

            Card {
                id: keyCard
                objectName: "keyCard"
                number: 1
                title: "Ключ доступа"
                // A key offered by a link reopens the step until the user has chosen.
                readonly property bool offered: setupModel.offeredKeyMask !== ""
                done: setupModel.hasKey && !offered
                detail: offered ? "" : setupModel.keyDetail !== "" ? setupModel.keyDetail
                        : "Откройте личную ссылку установки или вставьте ключ"
                ColumnLayout {
                    objectName: "keyOffer"
                    visible: keyCard.offered
                    spacing: 6
                    Layout.fillWidth: true
                    Text {
                        text: "Ссылка принесла другой ключ. Заменить им сохранённый?"
                        color: root.primary
                        font.pointSize: 12.5 * 0.75
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                    // Both keys masked on one line: enough to tell them apart, never the whole key.
                    RowLayout {
                        spacing: 6
                        Text {
                            text: "Сохранённый:"
                            color: root.secondary
                            font.pointSize: 12 * 0.75
                        }
                        Text {
                            objectName: "storedKeyMask"
                            text: setupModel.storedKeyMask
                            color: root.primary
                            font.pointSize: 12 * 0.75
                            font.family: "monospace"
                        }
                        Item { width: 14 }
                        Text {
                            text: "Из ссылки:"
                            color: root.secondary
                            font.pointSize: 12 * 0.75
                        }
                        Text {
                            objectName: "offeredKeyMask"
                            text: setupModel.offeredKeyMask
                            color: root.primary
                            font.pointSize: 12 * 0.75
                            font.family: "monospace"
                        }
                    }
                    RowLayout {
                        spacing: 8
                        BrandButton {
                            objectName: "replaceKeyButton"
                            text: "Заменить"
                            filled: true
                            onClicked: setupModel.replaceKey()
                        }
                        BrandButton {
                            objectName: "keepKeyButton"
                            text: "Оставить прежний"
                            onClicked: setupModel.keepKey()
                        }
                    }
                }
                ColumnLayout {
                    visible: !setupModel.hasKey && !keyCard.offered
                    spacing: 6
                    Layout.fillWidth: true
                    RowLayout {
                        Layout.fillWidth: true
                        TextField {
                            id: keyField
                            objectName: "keyField"
                            Layout.fillWidth: true
                            // A compact field like the platform's rounded-border one.
                            Layout.preferredHeight: 28
                            topPadding: 4
                            bottomPadding: 4
                            echoMode: TextInput.Password
                            placeholderText: setupModel.keyPrefix + "…"
                            text: setupModel.keyDraft
                            onTextEdited: setupModel.keyDraft = text
                            onAccepted: if (saveButton.enabled) setupModel.saveKey()
                        }
                        BrandButton {
                            id: saveButton
                            objectName: "saveButton"
                            text: "Сохранить"
                            filled: true
                            enabled: root.trimmedDraft() !== ""
                            onClicked: setupModel.saveKey()
                        }
                    }
                    Text {
                        objectName: "keyMessage"
                        visible: setupModel.keyMessage !== ""
                        text: setupModel.keyMessage
                        color: root.secondary
                        font.pointSize: 12 * 0.75
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                }
            }

            Card {
                objectName: "micCard"
                number: 2
                title: "Микрофон"
                done: setupModel.mic === 3
                detail: setupModel.mic === 2 ? "Доступ запрещён: включите Velmora в настройках микрофона"
                                             : "Нужен, чтобы слышать вас, пока зажата клавиша"
                BrandButton {
                    objectName: "micButton"
                    visible: setupModel.mic !== 3
                    text: setupModel.mic === 2 ? "Открыть настройки" : "Разрешить"
                    filled: true
                    onClicked: setupModel.requestMic()
                }
            }

            Card {
                objectName: "axCard"
                number: 3
                title: "Универсальный доступ"
                done: setupModel.ax
                detail: "Нужен, чтобы вставлять текст туда, где стоит курсор. Включите переключатель у Velmora"
                BrandButton {
                    objectName: "axButton"
                    visible: !setupModel.ax
                    text: "Открыть настройки"
                    filled: true
                    onClicked: setupModel.openAX()
                }
            }

            Card {
                objectName: "tryCard"
                number: 4
                title: "Попробуйте"
                done: setupModel.tryText !== ""
                showDoneLabel: false
                Text {
                    objectName: "tryInstruction"
                    text: setupModel.allDone
                          ? "Кликните в поле, зажмите " + setupModel.hotkeyTitle + ", скажите «Привет, это Velmora» и отпустите"
                          : "Станет доступно после шагов выше"
                    color: root.secondary
                    font.pointSize: 12.5 * 0.75
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "sessionHint"
                    visible: !!setupModel.sessionHint
                    text: setupModel.sessionHint || ""
                    color: root.secondary
                    font.pointSize: 12.5 * 0.75
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
                Rectangle {
                    objectName: "tryBox"
                    Layout.fillWidth: true
                    Layout.preferredHeight: root.tryBoxHeight
                    radius: 10
                    color: root.textBackground
                    enabled: setupModel.allDone
                    opacity: setupModel.allDone ? 1 : 0.5
                    TextEdit {
                        id: tryEditor
                        objectName: "tryEditor"
                        anchors.fill: parent
                        anchors.margins: 6
                        clip: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        color: palette.text
                        selectionColor: palette.highlight
                        selectedTextColor: palette.highlightedText
                        font.pointSize: 14 * 0.75
                        text: setupModel.tryText
                        onTextChanged: if (text !== setupModel.tryText) setupModel.tryText = text
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 10
                        color: "transparent"
                        border.width: root.tryFocused ? 1.5 : 1
                        border.color: root.tryFocused ? root.primary : root.faded(root.secondary, 0.25)
                    }
                }
            }
        }
        }

        Item {
            Layout.fillHeight: true
            Layout.minimumHeight: 8
        }

        // Footer
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            Layout.bottomMargin: 14
            // Without a tray the window is the way to the menu, "Выйти" included.
            BrandButton {
                id: menuButton
                objectName: "menuButton"
                visible: !setupModel.trayAvailable
                text: "Меню"
                filled: false
                onClicked: {
                    const at = menuButton.mapToGlobal(0, menuButton.height)
                    setupModel.openMenu(at.x, at.y)
                }
            }
            Text {
                objectName: "footerSentence"
                // A hotkey the keymap gives another role (AltGr, a layout switch) cannot dictate:
                // say which key to choose instead before anything else; otherwise the desktop's
                // own words for where the icon lives, or how to come back without one.
                text: setupModel.hotkeyAdvice !== "" ? setupModel.hotkeyAdvice
                      : setupModel.trayAvailable ? (setupModel.allDone ? footerDone : footerLater)
                      : (setupModel.allDone ? footerDoneNoTray : footerLaterNoTray)
                wrapMode: Text.Wrap
                Layout.fillWidth: setupModel.hotkeyAdvice !== "" || !setupModel.trayAvailable
                color: root.secondary
                font.pointSize: 12 * 0.75
            }
            Item {
                visible: setupModel.hotkeyAdvice === "" && setupModel.trayAvailable
                Layout.fillWidth: true
            }
            BrandButton {
                objectName: "footerButton"
                text: setupModel.allDone ? "Готово" : "Позже"
                filled: setupModel.allDone
                onClicked: setupModel.finish()
            }
        }
    }
}
