/*
 * Puts application-level services on top of Qt: activation, quitting, typing into our own inputs,
 * menu shortcuts and opened URLs. The menu is not drawn here; it is kept as a table that the
 * application-wide event filter searches on Ctrl+letter presses. URLs go straight to the handler,
 * or wait in a queue until one is set.
 */
#include "platform/linux/qt/QtApplication.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

namespace velmora::linux_backend {

namespace {

// Depth-first search of the main menu for an item with this key equivalent.
const platform::MenuItem* findShortcut(const platform::Menu& menu, const QString& key)
{
    // The first match in menu order wins; an item with a submenu is only descended into, so its
    // own key is not considered. The result points into the menu passed in.
    for (const auto& item : menu) {
        if (item.submenu) {
            if (const auto* found = findShortcut(*item.submenu, key))
                return found;
        } else if (!item.separator &&
                   QString::fromStdString(item.keyEquivalent).compare(key, Qt::CaseInsensitive) == 0 &&
                   !item.keyEquivalent.empty()) {
            return &item;
        }
    }
    return nullptr;
}

} // namespace

QtApplication::QtApplication(QObject* parent) : QObject(parent) {}

void QtApplication::activateIgnoringOtherApps()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // Skips windows that refuse focus, such as the HUD plaque, so activation does not target
        // them.
        if (window->isVisible() && !(window->flags() & Qt::WindowDoesNotAcceptFocus) &&
            window->type() != Qt::Popup && window->type() != Qt::ToolTip) {
            window->raise();
            window->requestActivate();
        }
    }
}

void QtApplication::terminate()
{
    QCoreApplication::quit();
}

bool QtApplication::isActive()
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool QtApplication::insertIntoFocusedOwnTextInput(const std::string& text)
{
    if (!isActive())
        return false;
    const QString value = QString::fromStdString(text);
    QWidget* widget = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(widget); line && !line->isReadOnly()) {
        line->insert(value);
        return true;
    }
    if (auto* edit = qobject_cast<QTextEdit*>(widget); edit && !edit->isReadOnly()) {
        edit->insertPlainText(value);
        return true;
    }
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget); edit && !edit->isReadOnly()) {
        edit->insertPlainText(value);
        return true;
    }
    // Qt Quick inputs (the setup window's try box): commit the text the way an input method
    // does, which replaces the selection.
    QObject* focus = QGuiApplication::focusObject();
    // A focused widget that got this far is not an editable text input, so only a focus object
    // without a widget is tried.
    if (!focus || widget)
        return false;
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImReadOnly);
    QCoreApplication::sendEvent(focus, &query);
    // An object that does not answer the ImEnabled query leaves an invalid value, which reads as
    // false, so it is refused.
    if (!query.value(Qt::ImEnabled).toBool() || query.value(Qt::ImReadOnly).toBool())
        return false;
    QInputMethodEvent commit;
    commit.setCommitString(value);
    QCoreApplication::sendEvent(focus, &commit);
    return true;
}

void QtApplication::setMainMenu(const platform::Menu& menu)
{
    mainMenu_ = menu;
    // Later calls only swap the menu; the filter is installed once.
    if (!filtering_) {
        qApp->installEventFilter(this);
        filtering_ = true;
    }
}

bool QtApplication::eventFilter(QObject* watched, QEvent* event)
{
    // Key presses reach the window before its widgets or items: the one place to see them all.
    if (event->type() != QEvent::KeyPress || !qobject_cast<QWindow*>(watched))
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Keypad flag aside, Ctrl must be the sole modifier, so Ctrl+Shift+C passes through.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier || key->key() < Qt::Key_A ||
        key->key() > Qt::Key_Z)
        return false;
    // Key_A to Key_Z are consecutive: Key_C is Key_A + 2 and gives 'c'.
    const QString letter = QChar(char('a' + (key->key() - Qt::Key_A)));
    const platform::MenuItem* item = findShortcut(mainMenu_, letter);
    if (!item)
        return false;
    // Editing commands are what the focused input does on its own with the same keys.
    if (item->command == platform::MenuCommand::closeWindow) {
        static_cast<QWindow*>(watched)->close();
        return true;
    }
    // True consumes the key press; false lets it travel on to the focused input.
    if (item->action) {
        item->action(*item);
        return true;
    }
    return false;
}

void QtApplication::setOpenURLsHandler(std::function<void(const std::vector<std::string>& urls)> handler)
{
    urlsHandler_ = std::move(handler);
    if (urlsHandler_ && !pendingURLs_.empty()) {
        // The queue is emptied before the call, so a handler that sets a handler again does not
        // get the same URLs twice.
        auto pending = std::move(pendingURLs_);
        pendingURLs_.clear();
        urlsHandler_(pending);
    }
}

void QtApplication::deliverURLs(const QStringList& urls)
{
    std::vector<std::string> list;
    for (const QString& url : urls)
        list.push_back(url.toStdString());
    if (list.empty())
        return;
    if (urlsHandler_)
        urlsHandler_(list);
    else
        pendingURLs_.insert(pendingURLs_.end(), list.begin(), list.end());
}

} // namespace velmora::linux_backend
