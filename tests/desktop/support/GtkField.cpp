/*
 * Drives a text field in a Python child process over its pipes: one command per line goes in, and
 * JSON objects, one per line, come back. ask writes a command, and readAnswer takes the next line
 * that holds an answer. Nothing here ties an answer to its command except order, so commands go
 * one at a time, and waitReady has to consume the "ready" line before the first of them.
 */
#include "GtkField.h"

#include "DesktopTestKit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace velmora::desktoptest {

GtkField::GtkField()
{
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start("/usr/bin/python3", {QStringLiteral(VELMORA_TEST_SOURCE_DIR "/../support/gtk_field.py")});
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

// Turns an answer into text: a string stays as it is, true becomes "true", 3 becomes "3", and
// another kind, such as null, gives nullopt. The time-out starts afresh for each line, so a run of
// change reports can stretch the wait.
std::optional<QString> GtkField::readAnswer(int timeoutMs)
{
    // Keep our own loop turning: the field may be asking us for the clipboard meanwhile.
    // Reports of changes come between the answers; only "ready" and answers count here.
    while (waitUntil([&] { return process_.canReadLine(); }, timeoutMs)) {
        const QJsonObject line = QJsonDocument::fromJson(process_.readLine().trimmed()).object();
        if (line.contains("ready"))
            return QString("ready");
        if (!line.contains("answer"))
            continue;
        const QJsonValue value = line.value("answer");
        if (value.isString())
            return value.toString();
        if (value.isBool())
            return value.toBool() ? QString("true") : QString("false");
        if (value.isDouble())
            return QString::number(value.toInt());
        return std::nullopt;
    }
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
    if (process_.state() == QProcess::NotRunning)
        return std::nullopt; // no answer will come
    process_.write(command + "\n");
    return readAnswer(timeoutMs);
}

std::optional<QString> GtkField::text()
{
    return ask("text");
}

QString GtkField::exitReport() const
{
    if (process_.state() != QProcess::NotRunning)
        return {};
    if (process_.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("the field's process crashed");
    return QStringLiteral("the field's process exited with status %1").arg(process_.exitCode());
}

namespace {

// QJsonDocument holds an array or an object at its top, so the text is wrapped in an array and the
// brackets are cut off: ["hi"] becomes "hi", quotes included. JSON escapes line breaks, which
// keeps the command on one line.
QByteArray jsonString(const QString& text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return json.mid(1, json.size() - 2);
}

} // namespace

bool GtkField::setText(const QString& text)
{
    return ask("set " + jsonString(text)) == QString("ok");
}

std::optional<QString> GtkField::clipboardText()
{
    return ask("clipboard");
}

bool GtkField::copy(const QString& text)
{
    return ask("copy " + jsonString(text)) == QString("ok");
}

bool GtkField::setCaret(int position)
{
    return ask("caret " + QByteArray::number(position)) == QString::number(position);
}

// The answer is a single number, compared with from alone; to is sent but not confirmed.
bool GtkField::select(int from, int to)
{
    return ask("select " + QByteArray::number(from) + " " + QByteArray::number(to)) == QString::number(from);
}

bool GtkField::focus()
{
    return ask("focus") == QString("true");
}

} // namespace velmora::desktoptest
