#pragma once

#include <QProcess>
#include <QString>

#include <optional>

namespace velmora::desktoptest {

/// The GTK text field of another process (tests/support/gtk_field.py), for checks of what lands in a
/// real foreign application.
class GtkField {
public:
    GtkField();
    ~GtkField();

    /// Waits until the field has the keyboard focus.
    bool waitReady(int timeoutMs = 10000);
    std::optional<QString> text();
    bool setText(const QString& text);
    bool setCaret(int position);
    bool select(int from, int to);
    bool focus();
    /// The clipboard's text as this application sees it (empty when it holds none).
    std::optional<QString> clipboardText();
    /// This application copies `text`, as a user's Ctrl+C would.
    bool copy(const QString& text);
    /// Empty while the field's process runs; else how it ended, for a failure's message.
    QString exitReport() const;

private:
    std::optional<QString> ask(const QByteArray& command, int timeoutMs = 3000);
    std::optional<QString> readAnswer(int timeoutMs);

    QProcess process_;
};

} // namespace velmora::desktoptest
