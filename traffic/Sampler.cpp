#include "traffic/Sampler.h"

#include "platform/Log.h"

#include "store/DateKey.h"
#include "store/Registry.h"
#include "traffic/Format.h"
#include "traffic/Rules.h"

#include <QElapsedTimer>

#include <algorithm>
#include <exception>

namespace qvol {

namespace {
constexpr qint64 kMegabyte = 1000000;
}

SamplerClock SamplerClock::System()
{
    SamplerClock c;
    c.monotonicMs = [] {
        static const QElapsedTimer origin = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return origin.elapsed();
    };
    c.localNow = [] { return QDateTime::currentDateTime(); };
    return c;
}

HandOverTexts MakeHandOverTexts(const SamplerTexts &t)
{
    HandOverTexts h;
    h.mainDownload = t.downloadSpeed + QStringLiteral(" (") + t.received + u')';
    h.hintDownload = QStringLiteral("Скорость загрузки: ") + h.mainDownload;
    h.mainUpload = t.uploadSpeed + QStringLiteral(" (") + t.sent + u')';
    h.hintUpload = QStringLiteral("Скорость выгрузки: ") + h.mainUpload;
    h.adapterLine = QStringLiteral("Сетевой адаптер: ") + t.adapter;
    return h;
}

qint64 SpeedOf(qint64 delta, qint64 elapsedMs)
{
    if (delta <= 0 || elapsedMs <= 0)
        return 0;
    // Split so that delta * 1000 cannot overflow.
    return (delta / elapsedMs) * 1000 + (delta % elapsedMs) * 1000 / elapsedMs;
}

SamplerCycle::SamplerCycle(SamplerClock clock, AdapterSource source)
    : m_clock(std::move(clock)), m_source(std::move(source))
{
}

bool SamplerCycle::Run(const QString &chosenAdapter)
{
    const std::vector<AdapterEntry> entries = m_source ? m_source() : std::vector<AdapterEntry>{};
    // Interface names are unique, so at most one entry matches.
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&chosenAdapter](const AdapterEntry &e) { return e.name == chosenAdapter; });
    if (it == entries.end())
        return false;
    const AdapterEntry &entry = *it;
    m_texts.adapter = entry.name;

    const QDateTime cycleTime = m_clock.localNow();
    const qint64 nowMs = m_clock.monotonicMs();

    // A reading is compared only with an earlier reading of the same
    // interface: another adapter, a re-created interface (new index) or a
    // counter that went down (reset) starts measuring afresh.
    const bool sameAdapter = m_havePrevious && m_previousName == entry.name;
    const bool comparable = sameAdapter && m_previousIndex == entry.ifIndex && entry.inOctets >= m_previousIn &&
                            entry.outOctets >= m_previousOut;
    if (!sameAdapter) {
        // Octets below a megabyte belong to the adapter they were counted on.
        m_pendingIn = 0;
        m_pendingOut = 0;
    }
    const qint64 inDelta = comparable ? qint64(entry.inOctets - m_previousIn) : 0;
    const qint64 outDelta = comparable ? qint64(entry.outOctets - m_previousOut) : 0;
    const qint64 elapsed = comparable ? nowMs - m_previousMs : 0;

    m_havePrevious = true;
    m_previousName = entry.name;
    m_previousIndex = entry.ifIndex;
    m_previousIn = entry.inOctets;
    m_previousOut = entry.outOctets;
    m_previousMs = nowMs;

    m_inSpeed = SpeedOf(inDelta, elapsed);
    m_outSpeed = SpeedOf(outDelta, elapsed);
    m_texts.downloadSpeed = SpeedText(m_inSpeed);
    m_texts.uploadSpeed = SpeedText(m_outSpeed);

    m_pendingIn += inDelta;
    m_pendingOut += outDelta;
    try {
        TRegistry reg;
        const DayTotals totals = UpdateDailyRecord(reg, DateKey(cycleTime.date()), entry.name, m_pendingIn,
                                                   m_pendingOut, m_inSpeed, m_outSpeed);
        m_pendingIn %= kMegabyte;
        m_pendingOut %= kMegabyte;
        m_totals = totals;
        m_texts.received = VolumeText(totals.received);
        m_texts.sent = VolumeText(totals.sent);
        m_lastError.clear();
    } catch (const std::exception &e) {
        // The octets stay pending and are counted by the next update that
        // succeeds; the sampler goes on.
        const QString error = QString::fromUtf8(e.what());
        if (error != m_lastError)
            qCWarning(lcQvol) << "sampler: record not updated, octets kept pending:" << error;
        m_lastError = error;
        return true;
    }
    EvaluateRules(entry.name, cycleTime, m_totals);
    return true;
}

} // namespace qvol
