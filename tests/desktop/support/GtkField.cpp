#include "GtkField.h"

#include "DesktopTestKit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace velmora::desktoptest {

GtkField::GtkField()
{
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start("/usr/bin/python3", {QStringLiteral(VELMORA_TEST_SOURCE_DIR "/gtk_entry_helper.py")});
}

GtkField::~GtkField()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.write("quit\n");
        if (!process_.waitForFinished(2000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
}

std::optional<QString> GtkField::readAnswer(int timeoutMs)
{
    // Keep our own loop turning: the field may be asking us for the clipboard meanwhile.
    if (!waitUntil([&] { return process_.canReadLine(); }, timeoutMs))
        return std::nullopt;
    const QByteArray line = process_.readLine().trimmed();
    const QJsonDocument document = QJsonDocument::fromJson("[" + line + "]");
    const QJsonValue value = document.isArray() ? document[0] : QJsonValue();
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QString("true") : QString("false");
    if (value.isDouble())
        return QString::number(value.toInt());
    return std::nullopt;
}

bool GtkField::waitReady(int timeoutMs)
{
    if (!process_.waitForStarted(timeoutMs))
        return false;
    const auto answer = readAnswer(timeoutMs);
    return answer && *answer == "ready";
}

std::optional<QString> GtkField::ask(const QByteArray& command, int timeoutMs)
{
    process_.write(command + "\n");
    return readAnswer(timeoutMs);
}

std::optional<QString> GtkField::text()
{
    return ask("text");
}

bool GtkField::setText(const QString& text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return ask("set " + json.mid(1, json.size() - 2)) == QString("ok");
}

bool GtkField::setCaret(int position)
{
    return ask("caret " + QByteArray::number(position)) == QString::number(position);
}

bool GtkField::select(int from, int to)
{
    return ask("select " + QByteArray::number(from) + " " + QByteArray::number(to)) == QString::number(from);
}

bool GtkField::focus()
{
    return ask("focus") == QString("true");
}

} // namespace velmora::desktoptest
