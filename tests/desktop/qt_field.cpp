// A Qt text field in its own process for the caret-context tests:
//   qt_field <text>   shows a line edit holding <text> with the caret at its end and prints
//                     "ready" once it has the keyboard focus, then "text <text>" at every
//                     change of its text; stays until killed.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setWindowTitle("velmora-qt-field");
    edit.setText(QString::fromUtf8(argc > 1 ? argv[1] : ""));
    edit.setCursorPosition(edit.text().size());
    edit.resize(400, 40);
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (edit.hasFocus()) {
            std::printf("ready\n");
            std::fflush(stdout);
            poll.stop();
        } else {
            edit.activateWindow();
        }
    });
    poll.start(50);
    QObject::connect(&edit, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("text %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    return app.exec();
}
