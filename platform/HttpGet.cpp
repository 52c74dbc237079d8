#include "platform/HttpGet.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <memory>

namespace qvol {

namespace {

bool IsSocketLevel(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError: // unreachable network, socket errors
        return true;
    default: return false;
    }
}

// Runs on a thread of its own, with its own event loop.
HttpGetResult Perform(const QUrl &url, const HttpGetOptions &options)
{
    HttpGetResult result;
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    nam.setCookieJar(new QNetworkCookieJar(&nam));
    nam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

    QNetworkRequest request(url);
    for (const auto &[name, value] : options.headers)
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    enum class Abort { None, Timeout, TooLarge } aborted = Abort::None;
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        aborted = Abort::Timeout;
        reply->abort();
    });
    auto checkSize = [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (aborted == Abort::None && (reply->bytesAvailable() > options.maxBodyBytes ||
                                       (length.isValid() && length.toLongLong() > options.maxBodyBytes))) {
            aborted = Abort::TooLarge;
            reply->abort();
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, checkSize);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, checkSize);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(std::max(options.timeoutMs, 0));
    if (!reply->isFinished())
        loop.exec();
    timer.stop();

    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (aborted == Abort::Timeout) {
        result.errorText = QStringLiteral("Read timed out.");
        return result;
    }
    if (aborted == Abort::TooLarge) {
        result.errorText = QStringLiteral("The server's answer is longer than %1 bytes.").arg(options.maxBodyBytes);
        return result;
    }
    if (result.status != 0 && (result.status < 200 || result.status > 299)) {
        result.errorText =
            QStringLiteral("HTTP/1.1 %1 %2")
                .arg(result.status)
                .arg(QString::fromLatin1(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray()));
        return result;
    }
    if (reply->error() != QNetworkReply::NoError) {
        result.kind = IsSocketLevel(reply->error()) ? HttpGetResult::Kind::SocketError : HttpGetResult::Kind::Failed;
        result.errorText = reply->errorString();
        return result;
    }
    result.body = reply->read(options.maxBodyBytes + 1);
    if (result.body.size() > options.maxBodyBytes) {
        result.body.clear();
        result.errorText = QStringLiteral("The server's answer is longer than %1 bytes.").arg(options.maxBodyBytes);
        return result;
    }
    result.kind = HttpGetResult::Kind::Ok;
    return result;
}

} // namespace

HttpGetResult HttpGet(const QUrl &url, const HttpGetOptions &options)
{
    // The caller waits without running its own event loop, so nothing else
    // of the caller's thread runs in between.
    HttpGetResult result;
    std::unique_ptr<QThread> worker(QThread::create([&] { result = Perform(url, options); }));
    worker->setObjectName(QStringLiteral("httpGet"));
    worker->start();
    worker->wait();
    return result;
}

} // namespace qvol
