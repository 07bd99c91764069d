#include "QtHttpClient.h"

#include "NetworkErrors.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace velmora::linux_backend {

namespace {

// A request body that can be read only once. Qt's HTTP stack resends a request on its own when
// the connection closes before an answer or the answer is not HTTP; it first rewinds the body,
// and a body that cannot rewind ends the request with ContentReSendError instead. An upload is
// billed per request, so each one goes out exactly once.
class OnceOnlyBody : public QIODevice {
public:
    OnceOnlyBody(QByteArray bytes, QObject* parent) : QIODevice(parent), bytes_(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return bytes_.size() - at_ + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return at_ >= bytes_.size() && QIODevice::atEnd(); }

protected:
    qint64 readData(char* into, qint64 most) override
    {
        const qint64 count = std::min(most, bytes_.size() - at_);
        if (count <= 0)
            return at_ >= bytes_.size() ? -1 : 0;
        std::memcpy(into, bytes_.constData() + at_, static_cast<std::size_t>(count));
        at_ += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 at_ = 0;
};

} // namespace

struct QtHttpClient::State {
    QList<QSslCertificate> extraCaCertificates;
    QPointer<QNetworkAccessManager> manager;
    // Completions wait here rather than in a connection to each reply: Qt's HTTP thread may
    // release a reply's connections, and with them whatever the slot holds, on its own thread.
    std::unordered_map<QNetworkReply*, std::function<void(platform::HttpResult)>> pending;
    bool closing = false;

    void start(QObject* parent, platform::HttpRequest request,
               std::function<void(platform::HttpResult)> completion);
    void finished(QNetworkReply* reply);
    static platform::HttpResult resultOf(QNetworkReply* reply, bool closing);
};

void QtHttpClient::State::start(QObject* parent, platform::HttpRequest request,
                                std::function<void(platform::HttpResult)> completion)
{
    const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    if (closing || !url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) {
        platform::HttpResult result;
        result.isHttp = false;
        result.error = NetworkErrors::fromReply(closing ? QNetworkReply::OperationCanceledError
                                                        : QNetworkReply::ProtocolUnknownError);
        completion(std::move(result));
        return;
    }
    if (!manager) {
        manager = new QNetworkAccessManager(parent);
        // One connection for the manager's life, made and ended on this thread.
        QObject::connect(manager, &QNetworkAccessManager::finished, manager,
                         [this](QNetworkReply* reply) { finished(reply); });
    }

    QNetworkRequest qtRequest(url);
    for (const auto& [name, value] : request.headers)
        qtRequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    // Like the request time-out of the system's HTTP stack: the limit is on inactivity.
    qtRequest.setTransferTimeout(static_cast<int>(std::lround(request.timeoutSeconds * 1000)));
    if (!extraCaCertificates.isEmpty()) {
        auto tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extraCaCertificates);
        qtRequest.setSslConfiguration(tls);
    }

    // Requests go to the service and nowhere else: a redirect would carry the key (and the
    // recording) to whatever host the answer names, and its answer would be pasted as ours. A 3xx
    // is handed back as the status it is.
    qtRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // No automatic second attempt of any request (see OnceOnlyBody). HTTP/2 would resend
    // without asking the body, so these requests stay on HTTP/1.1.
    qtRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    qtRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    qtRequest.setHeader(QNetworkRequest::ContentLengthHeader, qlonglong(request.body.size()));
    QNetworkReply* reply = nullptr;
    if (request.method == "GET") {
        reply = manager->get(qtRequest);
    } else {
        auto* body = new OnceOnlyBody(QByteArray::fromStdString(request.body), nullptr);
        reply = manager->sendCustomRequest(qtRequest, QByteArray::fromStdString(request.method), body);
        body->setParent(reply);
    }
    pending.emplace(reply, std::move(completion));
}

void QtHttpClient::State::finished(QNetworkReply* reply)
{
    const auto waiting = pending.find(reply);
    if (waiting == pending.end())
        return;
    auto completion = std::move(waiting->second);
    pending.erase(waiting);
    auto result = resultOf(reply, closing);
    reply->deleteLater();
    completion(std::move(result));
}

platform::HttpResult QtHttpClient::State::resultOf(QNetworkReply* reply, bool closing)
{
    platform::HttpResult result;
    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports HTTP statuses such as 401 or 500 as errors too; only failures of the
    // connection itself (and of a proxy) are transport errors here.
    const bool transportFailure = error != QNetworkReply::NoError && static_cast<int>(error) < 200;
    if (transportFailure || (error != QNetworkReply::NoError && !status.isValid())) {
        auto kind = error;
        // Qt ends a request that ran past its transfer time-out as if it had been aborted.
        if (error == QNetworkReply::OperationCanceledError && !closing)
            kind = QNetworkReply::TimeoutError;
        // Qt wanted to send it again: the connection ended without a usable answer.
        if (error == QNetworkReply::ContentReSendError)
            kind = QNetworkReply::RemoteHostClosedError;
        result.isHttp = false;
        result.error = NetworkErrors::fromReply(kind);
        return result;
    }
    result.isHttp = status.isValid();
    result.statusCode = status.isValid() ? status.toInt() : 0;
    result.body = reply->readAll().toStdString();
    return result;
}

QtHttpClient::QtHttpClient(std::shared_ptr<NetworkThread> thread) : QtHttpClient(std::move(thread), {}) {}

QtHttpClient::QtHttpClient(std::shared_ptr<NetworkThread> thread, QList<QSslCertificate> extraCaCertificates)
    : thread_(std::move(thread)), state_(std::make_shared<State>())
{
    state_->extraCaCertificates = std::move(extraCaCertificates);
}

QtHttpClient::~QtHttpClient()
{
    // Requests still running end with an error, so every completion still runs once.
    thread_->post([state = state_] {
        state->closing = true;
        if (!state->manager)
            return;
        for (auto* reply : state->manager->findChildren<QNetworkReply*>())
            reply->abort();
        delete state->manager;
    });
}

void QtHttpClient::send(platform::HttpRequest request, std::function<void(platform::HttpResult)> completion)
{
    thread_->post([state = state_, context = thread_.get(), request = std::move(request),
                   completion = std::move(completion)]() mutable {
        state->start(context->context(), std::move(request), std::move(completion));
    });
}

} // namespace velmora::linux_backend
