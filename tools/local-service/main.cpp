// The stand-in speech service as a program, for the demo and for trying the application by
// hand against loopback.
#include "LocalService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <iostream>
#include <set>

using velmora::localservice::LocalService;
using velmora::localservice::ServiceOptions;
using velmora::localservice::ServiceScript;

namespace {

volatile std::sig_atomic_t stopRequested = 0;

// Only a flag here: nothing else is safe inside a signal handler.
void requestStop(int)
{
    stopRequested = 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-local-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A stand-in for the speech service on 127.0.0.1. It does not recognise speech: every "
                       "request is answered with the transcript given here."));
    parser.addHelpOption();
    QCommandLineOption port("port", "Port to listen on (0: any free port).", "port", "8765");
    QCommandLineOption cert("tls-cert", "PEM certificate (chain) to serve HTTPS and WSS.", "file");
    QCommandLineOption key("tls-key", "PEM private key for --tls-cert.", "file");
    QCommandLineOption transcript("transcript", "The text every request is answered with.", "text",
                                  QStringLiteral("Проверка связи."));
    QCommandLineOption partial("partial", "An interim text sent after an audio frame (repeatable, in order).",
                               "text");
    QCommandLineOption acceptKey("accept-key", "An access key to let in (repeatable; default: any key).",
                                 "key");
    QCommandLineOption readyDelay("ready-delay", "Seconds before a stream is told it may send audio.",
                                  "seconds", "0");
    QCommandLineOption answerDelay("answer-delay", "Seconds before a batch request is answered.", "seconds",
                                   "0");
    parser.addOptions({port, cert, key, transcript, partial, acceptKey, readyDelay, answerDelay});
    parser.process(app);

    bool portOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk);
    if (!portOk || portNumber > 65535) {
        std::cerr << "velmora-local-service: --port must be a number from 0 to 65535\n";
        return 2;
    }
    if (parser.isSet(cert) != parser.isSet(key)) {
        std::cerr << "velmora-local-service: --tls-cert and --tls-key go together\n";
        return 2;
    }

    ServiceScript script;
    script.transcript = parser.value(transcript).toStdString();
    for (const auto& text : parser.values(partial))
        script.partials.push_back(text.toStdString());
    if (parser.isSet(acceptKey)) {
        script.acceptedKeys.emplace();
        for (const auto& value : parser.values(acceptKey))
            script.acceptedKeys->insert(value.toStdString());
    }
    script.readyDelaySeconds = parser.value(readyDelay).toDouble();
    script.answerDelaySeconds = parser.value(answerDelay).toDouble();

    ServiceOptions options;
    options.port = static_cast<quint16>(portNumber);
    options.tlsCertificatePath = parser.value(cert).toStdString();
    options.tlsKeyPath = parser.value(key).toStdString();

    LocalService service;
    service.setLog(
        [](const std::string& line) { std::cout << "velmora-local-service: " << line << std::endl; });
    service.setScript(script);
    if (auto failure = service.start(options)) {
        std::cerr << "velmora-local-service: " << *failure << "\n";
        return 1;
    }
    std::cout << "velmora-local-service: this is a stand-in; it does not recognise speech and answers every "
                 "request with the transcript it was given: \""
              << script.transcript << "\"\n"
              << "velmora-local-service: "
              << (script.acceptedKeys
                      ? std::to_string(script.acceptedKeys->size()) + " access key(s) accepted"
                      : std::string("any access key accepted"))
              << "\nvelmora-local-service: listening on " << service.baseURL() << std::endl;

    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, &app, [] {
        if (stopRequested)
            QCoreApplication::quit();
    });
    stopWatch.start(100);
    const int status = app.exec();
    service.stop();
    return status;
}
