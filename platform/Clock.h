// The one clock the program reads: monotonic milliseconds for the time
// between two events, the local wall clock for days, periods and log lines.
// Whatever measures or dates something takes a Clock (by value, cheap to
// copy); tests hand in one they move by hand.
#pragma once

#include <QDate>
#include <QDateTime>

#include <functional>

namespace qvol {

struct Clock {
    std::function<qint64()> monotonicMs;
    std::function<QDateTime()> localNow;

    QDate Today() const { return localNow().date(); }

    // The system's clocks: a steady counter started with the process, and
    // QDateTime::currentDateTime().
    static Clock System();
};

// A clock for tests: both readings set and moved by hand. Copies of its
// Clock() follow it, so keep it alive while they are used.
class ManualClock {
public:
    explicit ManualClock(QDateTime start, qint64 monotonicMs = 0) : m_now(std::move(start)), m_ms(monotonicMs) {}
    qvol::Clock Clock() const
    {
        return {[this] { return m_ms; }, [this] { return m_now; }};
    }
    void Advance(qint64 ms)
    {
        m_ms += ms;
        m_now = m_now.addMSecs(ms);
    }
    // The wall clock alone (a time-zone change, a correction by the user).
    void SetLocal(const QDateTime &now) { m_now = now; }

private:
    QDateTime m_now;
    qint64 m_ms;
};

} // namespace qvol
