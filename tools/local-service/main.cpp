// The stand-in speech service as a program, for the demo and for trying the application by
// hand against loopback.
#include "LocalService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using velmora::localservice::LocalService;
using velmora::localservice::ServiceOptions;
using velmora::localservice::ServiceRecords;
using velmora::localservice::ServiceScript;

namespace {

// A volatile sig_atomic_t may be written from a signal handler, and the timer in main sees the
// change.
volatile std::sig_atomic_t stopRequested = 0;

// Only a flag here: nothing else is safe inside a signal handler.
void requestStop(int)
{
    stopRequested = 1;
}

// Console lines come from the service thread and the trace thread alike.
class Console {
public:
    explicit Console(bool stamped) : stamped_(stamped) {}

    // The default time is taken at the call, before any wait for the lock; the tracer passes the
    // earlier moment at which it saw the change. endl flushes each line, so a program reading
    // through a pipe gets it at once.
    void line(const std::string& text, double at = now())
    {
        // Held for the whole line, so that stamp and text of two threads cannot interleave.
        std::lock_guard lock(mutex_);
        if (stamped_) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "[%.6f] ", at);
            std::cout << stamp;
        }
        std::cout << "velmora-local-service: " << text << std::endl;
    }

    // Seconds on the system's monotonic clock, comparable with other processes' readings.
    static double now()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

private:
    std::mutex mutex_;
    bool stamped_;
};

// Reports every frame and request as it arrives, stamped when the records change, so that a
// driver can time the client from outside.
class Tracer {
public:
    // Only references are kept, so the service and the console must outlive the tracer.
    Tracer(const LocalService& service, Console& console) : service_(service), console_(console) {}

    // Gathers events inside the wait and prints them after it, so slow console output does not
    // hold the records' lock. The 200 ms limit brings the loop back to look at stop even when
    // nothing arrives.
    void run(const std::atomic<bool>& stop)
    {
        while (!stop) {
            std::vector<std::pair<double, std::string>> events;
            service_.waitFor([&](const ServiceRecords& records) { return collect(records, events); },
                             std::chrono::milliseconds(200));
            for (const auto& [at, text] : events)
                console_.line(text, at);
        }
    }

private:
    // Runs under the records' lock: only notes what is new.
    bool collect(const ServiceRecords& records, std::vector<std::pair<double, std::string>>& events)
    {
        // One time for the whole pass: everything found together carries the same stamp.
        const double at = Console::now();
        // requests_ remembers how far earlier passes got: if it stands at 2 and there are 3
        // requests, only the third is reported. This relies on the list only growing.
        for (; requests_ < records.requests.size(); ++requests_) {
            const auto& request = records.requests[requests_];
            events.emplace_back(at, "request " + request.method + " " + request.target + " (" +
                                        std::to_string(request.body.size()) + " bytes) answered " +
                                        std::to_string(request.answeredStatus));
        }
        for (const auto& stream : records.streams) {
            // A stream seen for the first time starts at 0 here, so its frames are reported from
            // the beginning.
            auto& seen = frames_[stream.id];
            for (; seen < stream.frames.size(); ++seen) {
                const auto& frame = stream.frames[seen];
                // The number is the frame's place among all frames of its stream, text frames
                // included. Audio is reported by size, text in full.
                events.emplace_back(at,
                                    "stream " + std::to_string(stream.id) +
                                        (frame.binary ? " audio frame " + std::to_string(seen + 1) + ": " +
                                                            std::to_string(frame.data.size()) + " bytes"
                                                      : " text frame: " + frame.data));
            }
        }
        // True ends the wait as soon as there is something to print.
        return !events.empty();
    }

    const LocalService& service_;
    Console& console_;
    std::size_t requests_ = 0;
    std::map<std::uint64_t, std::size_t> frames_;
};

} // namespace

// Returns 2 for bad arguments, 1 when the service cannot start, and otherwise the event loop's
// status after a requested stop.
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
    QCommandLineOption neverReady("never-ready", "Never tell a stream that it may send audio.");
    QCommandLineOption trace("trace", "Report every frame and request, each console line stamped with the "
                                      "monotonic clock in seconds.");
    parser.addOptions(
        {port, cert, key, transcript, partial, acceptKey, readyDelay, answerDelay, neverReady, trace});
    // Prints the help or an unknown-option error and ends the program itself, so the code below
    // sees only known options.
    parser.process(app);

    bool portOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk);
    // Text such as "abc" or "-1" fails the conversion, while 70000 converts and is caught by the
    // range test. The cast to quint16 further down therefore loses nothing.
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
    // The set is created only when a key was given, because an unset acceptedKeys lets every key
    // in, while an empty set would let none in.
    if (parser.isSet(acceptKey)) {
        script.acceptedKeys.emplace();
        for (const auto& value : parser.values(acceptKey))
            script.acceptedKeys->insert(value.toStdString());
    }
    script.readyDelaySeconds = parser.value(readyDelay).toDouble();
    script.answerDelaySeconds = parser.value(answerDelay).toDouble();
    script.neverReady = parser.isSet(neverReady);

    ServiceOptions options;
    options.port = static_cast<quint16>(portNumber);
    options.tlsCertificatePath = parser.value(cert).toStdString();
    options.tlsKeyPath = parser.value(key).toStdString();

    // Declared before the service and thus destroyed after it, since the log callback holds a
    // reference to the console.
    Console console(parser.isSet(trace));
    LocalService service;
    // Log and script are set before start, because the service thread may use both as soon as it
    // runs.
    service.setLog([&console](const std::string& line) { console.line(line); });
    service.setScript(script);
    if (auto failure = service.start(options)) {
        std::cerr << "velmora-local-service: " << *failure << "\n";
        return 1;
    }
    console.line("this is a stand-in; it does not recognise speech and answers every request with the "
                 "transcript it was given: \"" +
                 script.transcript + "\"");
    console.line(script.acceptedKeys ? std::to_string(script.acceptedKeys->size()) + " access key(s) accepted"
                                     : std::string("any access key accepted"));
    if (script.neverReady)
        console.line("streams are never told they may send audio");
    console.line("listening on " + service.baseURL());

    // Atomic because main sets it while the tracing thread reads it.
    std::atomic<bool> traceStop = false;
    std::thread tracing;
    Tracer tracer(service, console);
    if (parser.isSet(trace))
        tracing = std::thread([&] { tracer.run(traceStop); });

    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    // The handler can only set a flag, so this timer looks at it every 100 ms and ends the event
    // loop from ordinary code.
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, &app, [] {
        if (stopRequested)
            QCoreApplication::quit();
    });
    stopWatch.start(100);
    const int status = app.exec();
    // The tracer is told to stop and joined while the service it waits on is still running.
    // Destroying a thread that is still joinable would terminate the program; without --trace no
    // thread was started and the join is skipped.
    traceStop = true;
    if (tracing.joinable())
        tracing.join();
    service.stop();
    return status;
}
