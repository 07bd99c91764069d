/*
 * Bridges the setup model to QML: getters convert the model's current values, while setters and
 * button actions call into the model. A notice from the model or from the session text source
 * queues one publish(), which takes a fresh snapshot, compares it with the last one and emits
 * signals for the fields that differ. The popup menu is built anew from the model's provider on
 * each opening and deletes itself after hiding.
 */
#include "platform/linux/qt/SetupModelAdapter.h"

#include "config/BuildConfig.h"
#include "onboarding/SetupModel.h"
#include "platform/linux/qt/SessionHintSource.h"
#include "platform/linux/qt/TrayStatusItem.h"

#include <QMetaObject>

namespace velmora::linux_backend {

SetupModelAdapter::SetupModelAdapter(std::shared_ptr<SetupModel> model, QObject* parent)
    : QObject(parent), model_(std::move(model))
{
    // The base for the first comparison: values already present here are not announced, only later
    // differences from them.
    last_ = read();
    // The model calls before the value changes: read it once control is back in the loop.
    observer_ = model_->addObserver([this] { schedulePublish(); });
    connect(&SessionHintSource::instance(), &SessionHintSource::changed, this,
            &SetupModelAdapter::schedulePublish);
}

void SetupModelAdapter::schedulePublish()
{
    // Three changes in one event handler queue one publish(): the first sets the flag, the other
    // two return here.
    if (publishPending_)
        return;
    publishPending_ = true;
    QMetaObject::invokeMethod(this, &SetupModelAdapter::publish, Qt::QueuedConnection);
}

QString SetupModelAdapter::sessionHint() const
{
    // Taken from the last snapshot, unlike the getters that ask the model, so a read does not run
    // the text callback and the value moves together with its signal.
    return last_.sessionHint;
}

SetupModelAdapter::~SetupModelAdapter()
{
    // The observer captures this and the model is shared, so it may outlive the adapter. Qt drops
    // the signal connection and a queued publish() by itself.
    model_->removeObserver(observer_);
}

SetupModelAdapter::Snapshot SetupModelAdapter::read() const
{
    // Filled by position: the order must match the fields of Snapshot, and two swapped strings
    // would still compile.
    return {model_->hasKey(),
            static_cast<int>(model_->mic()),
            model_->ax(),
            QString::fromStdString(model_->hotkeyTitle()),
            QString::fromStdString(model_->tryText()),
            QString::fromStdString(model_->keyDraft()),
            QString::fromStdString(model_->keyMessage()),
            QString::fromStdString(model_->hotkeyAdvice()),
            QString::fromStdString(model_->storedKeyMask()),
            QString::fromStdString(model_->offeredKeyMask()),
            model_->allDone(),
            QString::fromStdString(model_->keyDetail()),
            model_->trayAvailable(),
            SessionHintSource::instance().text()};
}

void SetupModelAdapter::publish()
{
    // Cleared before the signals, so a change made by a slot during them queues another round
    // instead of being lost.
    publishPending_ = false;
    const Snapshot now = read();
    // last_ is already new when the signals go out, so a slot that reads sessionHint() gets the
    // announced value.
    const Snapshot before = std::exchange(last_, now);
    if (now.hasKey != before.hasKey)
        emit hasKeyChanged();
    if (now.mic != before.mic)
        emit micChanged();
    if (now.ax != before.ax)
        emit axChanged();
    if (now.hotkeyTitle != before.hotkeyTitle)
        emit hotkeyTitleChanged();
    if (now.tryText != before.tryText)
        emit tryTextChanged();
    if (now.keyDraft != before.keyDraft)
        emit keyDraftChanged();
    if (now.keyMessage != before.keyMessage)
        emit keyMessageChanged();
    if (now.hotkeyAdvice != before.hotkeyAdvice)
        emit hotkeyAdviceChanged();
    // Both masks notify through one signal, sent once even when both change.
    if (now.storedKeyMask != before.storedKeyMask || now.offeredKeyMask != before.offeredKeyMask)
        emit keyOfferChanged();
    if (now.allDone != before.allDone)
        emit allDoneChanged();
    if (now.keyDetail != before.keyDetail)
        emit keyDetailChanged();
    if (now.trayAvailable != before.trayAvailable)
        emit trayAvailableChanged();
    if (now.sessionHint != before.sessionHint)
        emit sessionHintChanged();
}

bool SetupModelAdapter::hasKey() const
{
    return model_->hasKey();
}
int SetupModelAdapter::mic() const
{
    return static_cast<int>(model_->mic());
}
bool SetupModelAdapter::ax() const
{
    return model_->ax();
}
QString SetupModelAdapter::hotkeyTitle() const
{
    return QString::fromStdString(model_->hotkeyTitle());
}
QString SetupModelAdapter::tryText() const
{
    return QString::fromStdString(model_->tryText());
}
QString SetupModelAdapter::keyDraft() const
{
    return QString::fromStdString(model_->keyDraft());
}
QString SetupModelAdapter::keyMessage() const
{
    return QString::fromStdString(model_->keyMessage());
}
bool SetupModelAdapter::allDone() const
{
    return model_->allDone();
}
QString SetupModelAdapter::keyPrefix() const
{
    return QString::fromUtf8(build::kKeyPrefix);
}

void SetupModelAdapter::setTryText(const QString& text)
{
    // Text equal to the model's stops here, so a field that writes back the value it was just told
    // does not notify the model again.
    if (text != tryText())
        model_->setTryText(text.toStdString());
}

void SetupModelAdapter::setKeyDraft(const QString& text)
{
    if (text != keyDraft())
        model_->editKeyDraft(text.toStdString());
}

QString SetupModelAdapter::keyDetail() const
{
    return QString::fromStdString(model_->keyDetail());
}

bool SetupModelAdapter::trayAvailable() const
{
    return model_->trayAvailable();
}

void SetupModelAdapter::openMenu(int x, int y)
{
    if (!model_->menuProvider)
        return;
    // A menu still open from an earlier call is replaced; once deleted, the QPointer reads null
    // and this is skipped.
    if (menu_)
        menu_->deleteLater();
    // Built now from the same model as the tray's, so it says what the tray would say.
    menu_ = new QMenu;
    TrayStatusItem::fill(menu_, model_->menuProvider());
    connect(menu_, &QMenu::aboutToHide, menu_, [menu = menu_] {
        // Deleted once its chosen action has run.
        if (menu)
            menu->deleteLater();
    });
    // Returns at once while the menu stays open, hence the deletion tied to its hiding.
    menu_->popup(QPoint(x, y));
}

void SetupModelAdapter::saveKey()
{
    // The draft goes out exactly as typed; the controller decides what is a key.
    if (model_->onSaveKey)
        model_->onSaveKey(model_->keyDraft());
}

void SetupModelAdapter::requestMic()
{
    // An unset callback makes the action do nothing, as with the other buttons.
    if (model_->onRequestMic)
        model_->onRequestMic();
}

void SetupModelAdapter::openAX()
{
    if (model_->onOpenAX)
        model_->onOpenAX();
}

void SetupModelAdapter::finish()
{
    if (model_->onFinish)
        model_->onFinish();
}

void SetupModelAdapter::replaceKey()
{
    if (model_->onReplaceKey)
        model_->onReplaceKey();
}

void SetupModelAdapter::keepKey()
{
    if (model_->onKeepKey)
        model_->onKeepKey();
}

QString SetupModelAdapter::storedKeyMask() const
{
    return QString::fromStdString(model_->storedKeyMask());
}

QString SetupModelAdapter::offeredKeyMask() const
{
    return QString::fromStdString(model_->offeredKeyMask());
}

QString SetupModelAdapter::hotkeyAdvice() const
{
    return QString::fromStdString(model_->hotkeyAdvice());
}

} // namespace velmora::linux_backend
