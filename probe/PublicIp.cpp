/*
 * Fetches the public address text from an echo endpoint that can be reconfigured, with one HTTP
 * GET on a worker thread. The endpoint is a mutex-guarded global that SetPublicIpEndpoint may
 * replace, and each fetch works on its own copy. PublicIpLookup runs FetchPublicIp once per object
 * and emits finished with the outcome in the thread that owns the object.
 */
#include "probe/PublicIp.h"

#include "BuildSettings.h"
#include "platform/HttpGet.h"

#include <QStringDecoder>
#include <QThread>

#include <mutex>

namespace qvol {

namespace {
std::mutex g_mutex;
PublicIpEndpoint g_endpoint{QUrl(QString::fromUtf8(build::kIpEchoUrl)), kPublicIpTimeoutMs};
} // namespace

PublicIpEndpoint CurrentPublicIpEndpoint()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Returned by value, so a fetch uses a copy that a later SetPublicIpEndpoint cannot change
    // midway.
    return g_endpoint;
}

void SetPublicIpEndpoint(const PublicIpEndpoint &endpoint)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_endpoint = endpoint;
}

PublicIpOutcome FetchPublicIp()
{
    const PublicIpEndpoint endpoint = CurrentPublicIpEndpoint();
    HttpGetOptions options;
    options.headers = {{"Accept", "text/html, */*"}, {"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"}};
    options.timeoutMs = endpoint.timeoutMs;
    options.maxBodyBytes = kPublicIpMaxBody;
    const HttpGetResult r = HttpGet(endpoint.url, options);

    PublicIpOutcome out;
    switch (r.kind) {
    case HttpGetResult::Kind::Ok:
        out.kind = PublicIpOutcome::Kind::Ok;
        out.body = PublicIpText(r.body);
        break;
    case HttpGetResult::Kind::SocketError: out.kind = PublicIpOutcome::Kind::SocketError; break;
    case HttpGetResult::Kind::Failed: out.kind = PublicIpOutcome::Kind::Failed; break;
    }
    out.errorText = r.errorText;
    return out;
}

PublicIpLookup::PublicIpLookup(QObject *parent) : QObject(parent) {}

PublicIpLookup::~PublicIpLookup()
{
    // Waits for a fetch that is still running before deleting the thread, since the thread's
    // lambda writes this object's m_outcome.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void PublicIpLookup::Start()
{
    // A second Start is ignored even after the first fetch has finished, because m_thread is never
    // cleared, so each object fetches at most once.
    if (m_thread)
        return;
    m_thread = QThread::create([this] { m_outcome = FetchPublicIp(); });
    m_thread->setObjectName(QStringLiteral("PublicIp")); // the thread's name in the system
    // QThread::finished comes from the ended thread; received here, in the
    // thread that owns this object.
    connect(m_thread, &QThread::finished, this, [this] { Q_EMIT finished(m_outcome); });
    m_thread->start();
}

bool PublicIpLookup::IsRunning() const
{
    return m_thread && m_thread->isRunning();
}

QString PublicIpText(const QByteArray &body)
{
    // Kept byte for byte: UTF-8 when it is valid UTF-8, otherwise one
    // character per byte, never a replacement character.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    // Invalid UTF-8, such as a lone byte 0xE9, falls back to Latin-1, which maps every byte to
    // exactly one character.
    if (utf8.hasError())
        text = QString::fromLatin1(body);
    return text;
}

} // namespace qvol
