// The connection's history: every probe cycle folded into per-minute rows
// and a list of outages, kept in an SQLite file of its own beside the store.
//
// HistoryFold is the folding alone (no thread, no file): it takes the cycles
// in the order they came and hands over what changed since it was last
// asked. HistoryStore keeps that on disk and folds old detail: minute rows
// for at least 31 days, then hourly rows for at least two years, then daily
// rows for ever; outages for ever. HistoryRecorder joins the two for the
// running program: a cycle only folds in memory; a writer thread of its own
// commits at most once a minute, and an outage's start at once. Minutes in
// which nothing happened but answered echoes wait for a few more, so an idle
// connection costs the disk one small commit every few minutes.
#pragma once

#include "platform/Clock.h"

#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qvol {

enum class LinkState { Connected, Disconnected, DnsError };
enum class OutageKind { Disconnected = 0, Dns = 1 };

// One bucket of time: a minute, an hour or a day, by its UTC start.
struct HistoryRow {
    qint64 startSec = 0; // seconds since the epoch, UTC
    qint64 lengthSec = 60;
    qint64 cycles = 0;
    qint64 answered = 0;
    qint64 lost = 0;        // cycles without an answer (the connection's loss)
    qint64 dnsFailures = 0; // cycles whose name did not resolve or answer while the address did
    qint64 rttMinMs = -1;   // -1: nothing answered
    qint64 rttMaxMs = -1;
    qint64 rttSumMs = 0; // mean = rttSumMs / answered
    qint64 msConnected = 0;
    qint64 msDisconnected = 0;
    qint64 msDns = 0;

    void Merge(const HistoryRow &other);
    qint64 DataMs() const { return msConnected + msDisconnected + msDns; }
    std::optional<double> RttMeanMs() const;
    bool operator==(const HistoryRow &) const = default;
};

struct Outage {
    quint64 seq = 0;    // this run's number of it (the fold's), 0 from the store
    qint64 id = 0;      // the store's row, 0 before it is stored
    qint64 startMs = 0; // wall clock, ms since the epoch
    qint64 endMs = 0;   // start + duration; the last recorded cycle while open
    qint64 durationMs = 0;
    OutageKind kind = OutageKind::Disconnected;
    bool open = true;
    bool endedByStop = false;
    bool operator==(const Outage &) const = default;
};

// What the fold hands over: minute rows to add, outages started or changed.
struct HistoryBatch {
    std::map<qint64, HistoryRow> minutes; // by startSec
    std::vector<Outage> outages;          // in order; a later entry of the same seq supersedes
    bool urgent = false;                  // an outage started: commit now
    bool Empty() const { return minutes.empty() && outages.empty(); }
    // Only time connected with every echo answered: nothing that a lost
    // commit would hide but the minutes themselves.
    bool Quiet() const;
    void Merge(HistoryBatch &&later);
};

class HistoryFold {
public:
    // Two cycles further apart than this (a suspend, a stalled thread) are
    // not joined: the time between is no data, and an open outage ends at
    // the earlier cycle as if the program had stopped.
    static constexpr qint64 kMaxCycleGapMs = 60'000;

    // An outage lasts as long as the wall clock says, so that its ends are
    // the times of its cycles (those the event log shows), unless the wall
    // clock was set meanwhile: a difference from the monotonic clock beyond
    // this, and the monotonic clock's length counts.
    static constexpr qint64 kClockAgreementMs = 1'000;

    // One cycle: its wall time (which minute it counts in) and a monotonic
    // reading (how long since the previous cycle; a wall clock that jumps
    // never makes a negative duration). The time since the previous cycle
    // counts in that cycle's state. An outage ends at the first cycle with
    // an answer: the name host's silence means that names fail only when
    // it came while the address host answered, so an answer with names
    // failing (DnsError) after a cycle without any answer counts as
    // connected, until the name host is heard from again.
    void Record(const QDateTime &when, qint64 monotonicMs, LinkState state, std::optional<int> roundTripMs);
    // The program stops: an open outage ends at the last recorded cycle.
    void Stop();

    HistoryBatch Take();
    // What Take would hand over, left in place.
    HistoryBatch Peek() const;
    bool Urgent() const { return m_pending.urgent; }
    std::optional<Outage> OpenOutage() const { return m_open; }

private:
    struct Last {
        qint64 wallMs;
        qint64 monotonicMs;
        LinkState state;
    };
    HistoryRow &minute(qint64 wallMs);
    qint64 openLengthMs(qint64 wallMs, qint64 monotonicMs) const;
    void endOpen(qint64 wallMs, qint64 monotonicMs, bool byStop);

    std::optional<Last> m_last;
    std::optional<Outage> m_open;
    qint64 m_openMonotonicMs = 0;
    bool m_nameSilenceStale = false; // the name host's last silence came while nothing answered
    quint64 m_nextSeq = 1;
    HistoryBatch m_pending;
};

// what() is English, for the log; store/Texts words the problem for a user
// (HistoryErrorText) from the values it carries.
class HistoryError : public std::runtime_error {
public:
    enum class Problem {
        Other,            // what() alone
        Sqlite,           // path, operation, code (SQLite result code), systemErrno
        NotAHistory,      // path
        CannotMakeFolder, // path (the folder), systemErrno
    };
    using std::runtime_error::runtime_error;
    HistoryError(const std::string &english, Problem problem, const QString &path, const QString &operation = {},
                 int code = 0, int systemErrno = 0)
        : std::runtime_error(english), m_problem(problem), m_path(path), m_operation(operation), m_code(code),
          m_systemErrno(systemErrno)
    {
    }
    Problem problem() const { return m_problem; }
    const QString &path() const { return m_path; }
    const QString &operation() const { return m_operation; }
    int code() const { return m_code; }
    int systemErrno() const { return m_systemErrno; }

private:
    Problem m_problem = Problem::Other;
    QString m_path;
    QString m_operation;
    int m_code = 0;
    int m_systemErrno = 0;
};

class HistoryStore {
public:
    enum class Mode { ReadWrite, ReadOnly };
    static constexpr qint64 kMinuteKeepDays = 31;
    static constexpr qint64 kHourKeepDays = 2 * 366;

    // "connection-history.db" in the folder of the store file.
    static QString PathBeside(const QString &hivePath);

    // Opens (ReadWrite: creates) the file; throws HistoryError. ReadOnly on
    // a missing file gives an empty history, and creates and changes nothing
    // (OpenSqliteReadOnly).
    HistoryStore(const QString &path, Mode mode);
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    // Adds the batch in one transaction; `seqToId` maps the fold's outages
    // to their rows (filled for new ones).
    void Commit(const HistoryBatch &batch, std::map<quint64, qint64> &seqToId);
    // At start: outages left open by a run that did not stop in order end
    // at their last recorded cycle, marked as ended by the stop.
    void CloseStaleOutages();
    // Folds minute rows older than kMinuteKeepDays into hours and hours
    // older than kHourKeepDays into days, each in one transaction.
    void FoldOld(const QDateTime &now);

    // Rows of every resolution whose start lies in [fromSec, toSec), by start.
    std::vector<HistoryRow> Rows(qint64 fromSec, qint64 toSec) const;
    // Outages that overlap [fromMs, toMs), oldest first.
    std::vector<Outage> Outages(qint64 fromMs, qint64 toMs) const;

private:
    struct Db;
    std::unique_ptr<Db> d;
};

// A period of history as the window and the report read it.
struct HistoryView {
    std::vector<HistoryRow> rows; // by start
    std::vector<Outage> outages;  // overlapping the period, oldest first
};
// Reads [fromSec, toSec) of the file (read-only; a missing file is empty).
HistoryView ReadHistory(const QString &path, qint64 fromSec, qint64 toSec);
// Adds what is not yet stored: minute rows add up, an outage replaces the
// stored one of the same row (`seqToId`) or joins the list.
void MergeUnstored(HistoryView &view, const HistoryBatch &unstored, const std::map<quint64, qint64> &seqToId,
                   qint64 fromSec, qint64 toSec);

// The running program's recorder.
class HistoryRecorder {
public:
    // The writer looks at the queue every `tickMs` of real time (tests make
    // it short); the quiet wait is measured on `clock`.
    HistoryRecorder(QString path, Clock clock, int tickMs = kCommitIntervalMs);
    ~HistoryRecorder(); // Stop()
    // `when` is the cycle's wall time (the one its event log line shows);
    // none: now.
    void Record(LinkState state, std::optional<int> roundTripMs, const QDateTime &when = {});
    // Ends the run in order: the fold stops, the rest is committed, the
    // writer ends. Later records are dropped.
    void Stop();
    // Commits what is queued now, from the caller's thread (tests).
    void Flush();
    // The stored history with what is not yet committed, for the window.
    // Waits at most for a commit under way.
    HistoryView Read(qint64 fromSec, qint64 toSec);

    // The recorder the probe cycle reports to (none: nothing is recorded).
    static void SetCurrent(HistoryRecorder *recorder);
    static HistoryRecorder *Current();

    static constexpr int kCommitIntervalMs = 60'000;
    // Quiet minutes (HistoryBatch::Quiet) are committed this long after the
    // last commit of minutes; the first minutes of a run at once. A commit
    // dirties a page of the write-ahead log and two of its index whatever
    // it holds, about 18 KB when the kernel wrote them back in between
    // (bench/commit_cost.py).
    static constexpr int kQuietCommitIntervalMs = 3 * kCommitIntervalMs;

private:
    void writerLoop();
    void commitPending(std::unique_lock<std::mutex> &lock);

    QString m_path;
    Clock m_clock;
    int m_tickMs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    HistoryFold m_fold;
    HistoryBatch m_failed; // a batch whose commit failed, tried again with the next
    std::unique_ptr<HistoryStore> m_store;
    std::map<quint64, qint64> m_seqToId;
    std::mutex m_ioMutex; // the store and everything below is the committing thread's
    bool m_stopping = false;
    qint64 m_lastFoldMs = 0;
    std::optional<qint64> m_lastRowsCommitMs; // monotonic; none yet in this run
    std::thread m_writer;
};

} // namespace qvol
