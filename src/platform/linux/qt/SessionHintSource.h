#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace velmora::linux_backend {

/// What the setup window says about the session's paths (how the hotkey and the paste reach
/// Velmora), read anew whenever those paths change. One for the process. Main thread.
class SessionHintSource : public QObject {
    Q_OBJECT
public:
    static SessionHintSource& instance();

    void setText(std::function<std::string()> text);
    QString text() const;
    /// The paths may have changed: the windows read the text again.
    void touch() { emit changed(); }

signals:
    void changed();

private:
    std::function<std::string()> text_;
};

} // namespace velmora::linux_backend
