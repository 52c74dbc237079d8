// One blocking HTTP/1.1 GET on the calling thread, bounded in time and in
// the size of the body it accepts. Exactly one request is sent, carrying the
// Host line and the caller's headers and nothing else.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace qvol {

struct HttpGetOptions {
    QList<QPair<QByteArray, QByteArray>> headers;
    int timeoutMs = 10000;      // the whole request, connecting included
    qint64 maxBodyBytes = 4096; // a longer body is a failure
};

struct HttpGetResult {
    enum class Kind {
        Ok,          // a 2xx answer; body holds it
        SocketError, // the host not resolved, the connection refused or reset by the peer
        Failed,      // an error status, the time-out, an oversized body, a connection closed
                     // before the whole answer came, anything else
    };
    Kind kind = Kind::Failed;
    int status = 0;
    QByteArray body;
    QString errorText; // for Failed and SocketError
};

// Sends the GET without a proxy (IPv4), following no redirect, and waits
// until the answer is complete or the time-out expires; no event loop runs
// meanwhile.
HttpGetResult HttpGet(const QUrl &url, const HttpGetOptions &options);

} // namespace qvol
