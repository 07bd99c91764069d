/*
 * Holds one replaceable callback that makes the session text, runs it afresh on each read and
 * signals listeners when it is replaced.
 */
#include "platform/linux/qt/SessionHintSource.h"

namespace velmora::linux_backend {

SessionHintSource& SessionHintSource::instance()
{
    static SessionHintSource source;
    return source;
}

void SessionHintSource::setText(std::function<std::string()> text)
{
    text_ = std::move(text);
    emit changed();
}

QString SessionHintSource::text() const
{
    return text_ ? QString::fromStdString(text_()) : QString();
}

} // namespace velmora::linux_backend
