// One blocking HTTP GET on the calling thread, bounded in time and in the
// size of the body it accepts.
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
        SocketError, // the host not resolved, the connection refused or reset
        Failed,      // an error status, the time-out, an oversized body, anything else
    };
    Kind kind = Kind::Failed;
    int status = 0;
    QByteArray body;
    QString errorText; // for Failed and SocketError
};

// Sends the GET without a proxy, accepting cookies, following no redirect,
// and waits in a local event loop until it ends or the time-out expires.
HttpGetResult HttpGet(const QUrl &url, const HttpGetOptions &options);

} // namespace qvol
