#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace velmora {
class SetupModel;
}

namespace velmora::linux_backend {

/// The setup model as QML sees it: one property with a change signal per published field,
/// the derived `allDone`, and the four button actions. The model tells its observers before a
/// change; the adapter announces the new values right after, once per burst of changes.
class SetupModelAdapter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasKey READ hasKey NOTIFY hasKeyChanged)
    Q_PROPERTY(int mic READ mic NOTIFY micChanged)
    Q_PROPERTY(bool ax READ ax NOTIFY axChanged)
    Q_PROPERTY(QString hotkeyTitle READ hotkeyTitle NOTIFY hotkeyTitleChanged)
    Q_PROPERTY(QString tryText READ tryText WRITE setTryText NOTIFY tryTextChanged)
    Q_PROPERTY(QString keyDraft READ keyDraft WRITE setKeyDraft NOTIFY keyDraftChanged)
    Q_PROPERTY(QString keyMessage READ keyMessage NOTIFY keyMessageChanged)
    Q_PROPERTY(QString hotkeyAdvice READ hotkeyAdvice NOTIFY hotkeyAdviceChanged)
    Q_PROPERTY(QString storedKeyMask READ storedKeyMask NOTIFY keyOfferChanged)
    Q_PROPERTY(QString offeredKeyMask READ offeredKeyMask NOTIFY keyOfferChanged)
    Q_PROPERTY(bool allDone READ allDone NOTIFY allDoneChanged)
    Q_PROPERTY(QString keyDetail READ keyDetail NOTIFY keyDetailChanged)
    Q_PROPERTY(bool trayAvailable READ trayAvailable NOTIFY trayAvailableChanged)
    Q_PROPERTY(QString keyPrefix READ keyPrefix CONSTANT)
    /// What this session lacks and how to get it, one sentence; empty when nothing is missing.
    Q_PROPERTY(QString sessionHint READ sessionHint NOTIFY sessionHintChanged)
public:
    explicit SetupModelAdapter(std::shared_ptr<SetupModel> model, QObject* parent = nullptr);
    QString sessionHint() const;
    ~SetupModelAdapter() override;

    bool hasKey() const;
    int mic() const;
    bool ax() const;
    QString hotkeyTitle() const;
    QString tryText() const;
    void setTryText(const QString& text);
    QString keyDraft() const;
    void setKeyDraft(const QString& text);
    QString keyMessage() const;
    QString hotkeyAdvice() const;
    QString storedKeyMask() const;
    QString offeredKeyMask() const;
    bool allDone() const;
    QString keyDetail() const;
    bool trayAvailable() const;
    QString keyPrefix() const;

    Q_INVOKABLE void saveKey();
    Q_INVOKABLE void requestMic();
    Q_INVOKABLE void openAX();
    Q_INVOKABLE void finish();
    Q_INVOKABLE void replaceKey();
    Q_INVOKABLE void keepKey();
    /// Opens the application's menu (the tray's) at a point of the screen, for desktops
    /// without a tray.
    Q_INVOKABLE void openMenu(int x, int y);
    /// The menu last opened by `openMenu` while it exists (for tests).
    QMenu* openedMenu() const { return menu_; }

    /// Announces the current values now (normally done on the next turn of the loop).
    void publish();

signals:
    void hasKeyChanged();
    void micChanged();
    void axChanged();
    void hotkeyTitleChanged();
    void tryTextChanged();
    void keyDraftChanged();
    void keyMessageChanged();
    void hotkeyAdviceChanged();
    void keyOfferChanged();
    void allDoneChanged();
    void keyDetailChanged();
    void trayAvailableChanged();
    void sessionHintChanged();

private:
    struct Snapshot {
        bool hasKey = false;
        int mic = 0;
        bool ax = false;
        QString hotkeyTitle, tryText, keyDraft, keyMessage, hotkeyAdvice, storedKeyMask, offeredKeyMask;
        bool allDone = false;
        QString keyDetail;
        bool trayAvailable = true;
        QString sessionHint;
    };
    Snapshot read() const;
    void schedulePublish();

    std::shared_ptr<SetupModel> model_;
    int observer_ = 0;
    bool publishPending_ = false;
    Snapshot last_;
    QPointer<QMenu> menu_;
};

} // namespace velmora::linux_backend
