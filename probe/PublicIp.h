// The public IP address, asked once per run of an address-echo page.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QThread;

namespace qvol {

inline constexpr int kPublicIpTimeoutMs = 10000;
inline constexpr qint64 kPublicIpMaxBody = 4096;

struct PublicIpEndpoint {
    QUrl url; // the build's address-echo page by default
    int timeoutMs = kPublicIpTimeoutMs;
};
PublicIpEndpoint CurrentPublicIpEndpoint();
// Points the lookup elsewhere (tests).
void SetPublicIpEndpoint(const PublicIpEndpoint &endpoint);

struct PublicIpOutcome {
    enum class Kind {
        Ok,          // body holds the answer
        SocketError, // not resolved, refused, unreachable: the label shows the prefix alone
        Failed,      // error status, time-out, oversized answer: errorText goes to an error box
    };
    Kind kind = Kind::Failed;
    QString body;
    QString errorText;
};

// One GET of the page, blocking the caller at most the endpoint's time-out.
PublicIpOutcome FetchPublicIp();

// FetchPublicIp on a thread of its own, so that the thread that starts it
// (the windows' thread) goes on meanwhile. The outcome comes back as a value
// through `finished`, emitted on the thread the object lives in, once.
class PublicIpLookup : public QObject {
    Q_OBJECT
public:
    explicit PublicIpLookup(QObject *parent = nullptr);
    // Waits for a request still under way (at most the endpoint's time-out).
    ~PublicIpLookup() override;
    // Starts the request; a second call does nothing.
    void Start();
    bool IsRunning() const;

Q_SIGNALS:
    void finished(const qvol::PublicIpOutcome &outcome);

private:
    QThread *m_thread = nullptr;
    PublicIpOutcome m_outcome; // written by the thread, read once it ended
};

// The page's answer as text: UTF-8 when the bytes are valid UTF-8, Latin-1
// (one character per byte) otherwise.
QString PublicIpText(const QByteArray &body);

} // namespace qvol
