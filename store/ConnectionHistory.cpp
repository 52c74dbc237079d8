/*
 * Records a link probe's cycles into an SQLite connection history and reads that history back.
 * HistoryFold turns each cycle into per-minute rows (time in each state, answers, losses, round
 * trips) and into outage records, collecting them in a pending batch. HistoryStore adds batches to
 * the minute and outage tables and folds old minutes into hours and old hours into days. It also
 * reads the rows and outages that overlap a period. HistoryRecorder runs a writer thread that
 * takes the fold's batch under m_mutex and commits it under m_ioMutex. It keeps failed batches to
 * retry, and Read merges them and the pending batch into what the file holds. The fold gives each
 * outage a seq, and seqToId maps that seq to the row id, so later versions of an outage update the
 * same row.
 */
#include "store/ConnectionHistory.h"

#include "platform/Log.h"
#include "platform/PrivateDir.h"
#include "store/ReadOnlyOpen.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace qvol {

namespace {

constexpr qint64 kMinuteMs = 60'000;
constexpr int kApplicationId = 0x51564F48; // "QVOH"
constexpr int kBusyTimeoutMs = 5000;
// Like the store: a minute's commit changes a few small rows, so small pages
// keep what each commit appends to the write-ahead log small.
constexpr char kPageSizePragma[] = "PRAGMA page_size=1024";
constexpr qint64 kFoldEveryMs = 3'600'000;
// A writer that cannot commit keeps at most a week of minutes in memory.
constexpr size_t kMaxHeldMinutes = 7 * 24 * 60;

// Rounds toward negative infinity. floorDiv(-1, 60000) is -1, not 0, so a time before the epoch
// lands in the minute that contains it.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The three bucket tables share one column set, so addRowsSql and foldSql work on any of them.
// start is in seconds and rtt_min is -1 when nothing answered. The index on start_ms serves the
// period query in Outages.
const char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS minutes(start INTEGER PRIMARY KEY, cycles INTEGER, answered INTEGER, lost INTEGER,
    dns INTEGER, rtt_min INTEGER, rtt_max INTEGER, rtt_sum INTEGER, ms_up INTEGER, ms_down INTEGER, ms_dns INTEGER);
CREATE TABLE IF NOT EXISTS hours(start INTEGER PRIMARY KEY, cycles INTEGER, answered INTEGER, lost INTEGER,
    dns INTEGER, rtt_min INTEGER, rtt_max INTEGER, rtt_sum INTEGER, ms_up INTEGER, ms_down INTEGER, ms_dns INTEGER);
CREATE TABLE IF NOT EXISTS days(start INTEGER PRIMARY KEY, cycles INTEGER, answered INTEGER, lost INTEGER,
    dns INTEGER, rtt_min INTEGER, rtt_max INTEGER, rtt_sum INTEGER, ms_up INTEGER, ms_down INTEGER, ms_dns INTEGER);
CREATE TABLE IF NOT EXISTS outages(id INTEGER PRIMARY KEY, start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL,
    duration_ms INTEGER NOT NULL, kind INTEGER NOT NULL, open INTEGER NOT NULL, ended_by_stop INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS outages_start ON outages(start_ms);
)sql";

// Adds rows to a table of buckets: sums add, extremes combine, a bucket
// without an answer (-1) leaves the other's extremes.
QByteArray addRowsSql(const char *table, const QByteArray &source)
{
    // The upsert makes a repeated start add up. A minute split over two commits ends as one row.
    // For rtt_min, stored 30 with incoming -1 stays 30, and stored -1 with incoming 25 becomes 25.
    // Plain max works for rtt_max because -1 is below any answer.
    return QByteArray("INSERT INTO ") + table +
           "(start, cycles, answered, lost, dns, rtt_min, rtt_max, rtt_sum, "
           "ms_up, ms_down, ms_dns) " +
           source +
           " ON CONFLICT(start) DO UPDATE SET cycles = cycles + excluded.cycles, "
           "answered = answered + excluded.answered, lost = lost + excluded.lost, dns = dns + excluded.dns, "
           "rtt_min = CASE WHEN rtt_min < 0 THEN excluded.rtt_min WHEN excluded.rtt_min < 0 THEN rtt_min "
           "ELSE min(rtt_min, excluded.rtt_min) END, rtt_max = max(rtt_max, excluded.rtt_max), "
           "rtt_sum = rtt_sum + excluded.rtt_sum, ms_up = ms_up + excluded.ms_up, "
           "ms_down = ms_down + excluded.ms_down, ms_dns = ms_dns + excluded.ms_dns";
}

QByteArray foldSql(const char *into, const char *from, qint64 bucketSec)
{
    const QByteArray b = QByteArray::number(bucketSec);
    // The start rounds down to its bucket: with 3600, a start of 7260 becomes 7200. Each bucket's
    // minimum skips the -1 rows and falls back to -1 when no row answered. ?1 is the cutoff.
    return addRowsSql(into, "SELECT start - (start % " + b +
                                "), sum(cycles), sum(answered), sum(lost), sum(dns), "
                                "coalesce(min(CASE WHEN rtt_min >= 0 THEN rtt_min END), -1), max(rtt_max), "
                                "sum(rtt_sum), sum(ms_up), sum(ms_down), sum(ms_dns) FROM " +
                                from + " WHERE start < ?1 GROUP BY 1");
}

} // namespace

// ---------------------------------------------------------------- rows

void HistoryRow::Merge(const HistoryRow &o)
{
    cycles += o.cycles;
    answered += o.answered;
    lost += o.lost;
    dnsFailures += o.dnsFailures;
    if (o.rttMinMs >= 0)
        rttMinMs = rttMinMs < 0 ? o.rttMinMs : std::min(rttMinMs, o.rttMinMs);
    rttMaxMs = std::max(rttMaxMs, o.rttMaxMs);
    rttSumMs += o.rttSumMs;
    msConnected += o.msConnected;
    msDisconnected += o.msDisconnected;
    msDns += o.msDns;
}

std::optional<double> HistoryRow::RttMeanMs() const
{
    // A row without answers has no mean, which avoids a division by zero.
    if (answered <= 0)
        return std::nullopt;
    return double(rttSumMs) / double(answered);
}

void HistoryBatch::Merge(HistoryBatch &&later)
{
    for (auto &[start, row] : later.minutes) {
        // A start not yet held takes a copy of the later row; an existing one merges the counts
        // into itself.
        auto [it, inserted] = minutes.try_emplace(start, row);
        if (!inserted)
            it->second.Merge(row);
    }
    // Outages are appended in order, so a later version of an outage with the same seq comes after
    // the earlier one. Commit and MergeUnstored both depend on that order.
    outages.insert(outages.end(), later.outages.begin(), later.outages.end());
    urgent = urgent || later.urgent;
}

bool HistoryBatch::Quiet() const
{
    // A batch is quiet when it holds no outage record and no loss, name failure or time away from
    // connected. The writer loop uses this to defer commits.
    return outages.empty() && std::all_of(minutes.begin(), minutes.end(), [](const auto &m) {
               const HistoryRow &r = m.second;
               return r.lost == 0 && r.dnsFailures == 0 && r.msDisconnected == 0 && r.msDns == 0;
           });
}

// ---------------------------------------------------------------- folding

HistoryRow &HistoryFold::minute(qint64 wallMs)
{
    // The start in seconds of the minute that holds wallMs: 125 000 ms gives 120.
    const qint64 start = floorDiv(wallMs, kMinuteMs) * 60;
    auto [it, inserted] = m_pending.minutes.try_emplace(start);
    if (inserted)
        it->second.startSec = start;
    return it->second;
}

qint64 HistoryFold::openLengthMs(qint64 wallMs, qint64 monotonicMs) const
{
    // The wall-clock length is used only when it is non-negative and agrees with the monotonic
    // length within kClockAgreementMs. Otherwise the monotonic length counts: with 10 s monotonic
    // and a wall clock set an hour forward, the outage lasts 10 s.
    const qint64 monotonic = std::max<qint64>(0, monotonicMs - m_openMonotonicMs);
    const qint64 wall = wallMs - m_open->startMs;
    return wall >= 0 && std::abs(wall - monotonic) <= kClockAgreementMs ? wall : monotonic;
}

void HistoryFold::endOpen(qint64 wallMs, qint64 monotonicMs, bool byStop)
{
    Outage o = *m_open;
    // The closed copy keeps the open record's seq, so the commit updates the row inserted for it
    // rather than adding a second one.
    o.durationMs = openLengthMs(wallMs, monotonicMs);
    o.endMs = o.startMs + o.durationMs;
    o.open = false;
    o.endedByStop = byStop;
    m_pending.outages.push_back(o);
    m_open.reset();
}

void HistoryFold::Record(const QDateTime &when, qint64 monotonicMs, LinkState state, std::optional<int> roundTripMs)
{
    const qint64 wallMs = when.toMSecsSinceEpoch();

    // The name host's silence says that names fail only when the address
    // host answered meanwhile. The probe keeps the silence it heard while
    // nothing answered, so the first answer after an outage (the address
    // host's) comes as a name failure: it is the connection back, and the
    // name host's next cycle tells about names.
    if (state == LinkState::Disconnected)
        m_nameSilenceStale = true;
    else if (state == LinkState::Connected || !roundTripMs)
        m_nameSilenceStale = false;
    else if (m_nameSilenceStale)
        state = LinkState::Connected;

    // The time since the previous cycle, in that cycle's state, spread over
    // the minutes it covers from that cycle's wall time on.
    if (m_last) {
        // The gap is measured on the monotonic clock, so a wall-clock change does not alter how
        // much time is spread.
        const qint64 elapsed = monotonicMs - m_last->monotonicMs;
        // A negative gap (a clock going back) or one longer than kMaxCycleGapMs is not attributed
        // to any state. An open outage ends at the last cycle, as by a stop.
        if (elapsed < 0 || elapsed > kMaxCycleGapMs) {
            // Not joined: the time between is no data.
            if (m_open)
                endOpen(m_last->wallMs, m_last->monotonicMs, true);
        } else {
            // The time goes to the previous cycle's state, chunk by chunk up to each minute's end.
            // From 59 000 ms with 3000 ms elapsed, 1000 ms go to the minute at 0 and 2000 ms to
            // the minute at 60 s.
            qint64 t = m_last->wallMs;
            qint64 left = elapsed;
            while (left > 0) {
                HistoryRow &row = minute(t);
                const qint64 chunk = std::min(left, (row.startSec + 60) * 1000 - t);
                switch (m_last->state) {
                case LinkState::Connected: row.msConnected += chunk; break;
                case LinkState::Disconnected: row.msDisconnected += chunk; break;
                case LinkState::DnsError: row.msDns += chunk; break;
                }
                t += chunk;
                left -= chunk;
            }
        }
    }

    // The cycle itself counts in the minute of its own wall time, after the preceding time has
    // been spread.
    HistoryRow &row = minute(wallMs);
    ++row.cycles;
    if (roundTripMs) {
        // A negative round trip counts as 0, so the sum and the extremes never go below zero.
        const qint64 rtt = std::max(0, *roundTripMs);
        ++row.answered;
        row.rttSumMs += rtt;
        row.rttMinMs = row.rttMinMs < 0 ? rtt : std::min(row.rttMinMs, rtt);
        row.rttMaxMs = std::max(row.rttMaxMs, rtt);
    } else if (state == LinkState::DnsError) {
        ++row.dnsFailures;
    } else {
        ++row.lost;
    }

    // Outages: from the first failing cycle to the first good one. A cycle
    // without any answer makes the whole outage one of no answer (a link
    // that goes down is first seen by a name that fails).
    const bool failing = state != LinkState::Connected;
    // A good cycle closes the outage at its own time, before any new outage could start.
    if (m_open && !failing)
        endOpen(wallMs, monotonicMs, false);
    if (m_open && state == LinkState::Disconnected)
        m_open->kind = OutageKind::Disconnected;
    const OutageKind kind = state == LinkState::DnsError ? OutageKind::Dns : OutageKind::Disconnected;
    // A new outage is pushed right away, open, and marks the batch urgent. HistoryRecorder::Record
    // then wakes the writer so the outage reaches the file without waiting for a tick.
    if (failing && !m_open) {
        Outage o;
        o.seq = m_nextSeq++;
        o.startMs = wallMs;
        o.endMs = wallMs;
        o.kind = kind;
        m_open = o;
        m_openMonotonicMs = monotonicMs;
        m_pending.outages.push_back(o);
        m_pending.urgent = true;
    } else if (m_open) {
        // Where a stop that is not in order would end it.
        m_open->durationMs = openLengthMs(wallMs, monotonicMs);
        m_open->endMs = m_open->startMs + m_open->durationMs;
    }
    m_last = Last{wallMs, monotonicMs, state};
}

void HistoryFold::Stop()
{
    // The open outage ends at the last cycle's time. Clearing m_last keeps the next Record from
    // spreading the stopped time over the minutes.
    if (m_open && m_last)
        endOpen(m_last->wallMs, m_last->monotonicMs, true);
    m_last.reset();
}

HistoryBatch HistoryFold::Take()
{
    // The batch is reset explicitly, so the fold starts collecting afresh and does not rely on the
    // moved-from state.
    HistoryBatch out = std::move(m_pending);
    m_pending = HistoryBatch{};
    // The open outage's last recorded cycle goes with every commit, so a
    // run that ends without Stop leaves it where the next start ends it.
    if (m_open)
        out.outages.push_back(*m_open);
    return out;
}

HistoryBatch HistoryFold::Peek() const
{
    // A copy, so reading leaves the pending batch for the next Take.
    HistoryBatch out = m_pending;
    if (m_open)
        out.outages.push_back(*m_open);
    return out;
}

// ---------------------------------------------------------------- store

struct HistoryStore::Db {
    sqlite3 *db = nullptr;
    QString path;

    ~Db()
    {
        if (db)
            sqlite3_close_v2(db);
    }
    // Throws HistoryError carrying SQLite's message, its extended code and the system errno, along
    // with the file path and what was being done.
    [[noreturn]] void fail(const char *what) const
    {
        throw HistoryError(QStringLiteral("connection history %1: %2: %3")
                               .arg(path, QString::fromUtf8(what), QString::fromUtf8(sqlite3_errmsg(db)))
                               .toStdString(),
                           HistoryError::Problem::Sqlite, path, QString::fromUtf8(what), sqlite3_extended_errcode(db),
                           sqlite3_system_errno(db));
    }
    void exec(const char *sql) const
    {
        // sqlite3_exec runs every statement in the string, which the multi-statement schema needs.
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }
    struct Stmt {
        sqlite3_stmt *s = nullptr;
        const Db *owner;
        Stmt(const Db *d, const QByteArray &sql) : owner(d)
        {
            if (sqlite3_prepare_v2(d->db, sql.constData(), int(sql.size()), &s, nullptr) != SQLITE_OK)
                d->fail("prepare");
        }
        ~Stmt() { sqlite3_finalize(s); }
        Stmt &bind(int i, qint64 v)
        {
            sqlite3_bind_int64(s, i, v);
            return *this;
        }
        // Returns true for a row and false when the statement is done; any other result throws.
        bool step()
        {
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW)
                return true;
            if (rc != SQLITE_DONE)
                owner->fail("step");
            return false;
        }
        void run()
        {
            // After one step, the reset lets the statement be bound and run again for the next
            // row. SQLite keeps the bindings across a reset.
            step();
            sqlite3_reset(s);
        }
        qint64 col(int i) const { return sqlite3_column_int64(s, i); }
    };
    struct Transaction {
        const Db *d;
        bool done = false;
        // IMMEDIATE takes the write lock at the start, so a busy file is waited on here (up to the
        // busy timeout) rather than in the middle of the writes.
        explicit Transaction(const Db *db) : d(db) { d->exec("BEGIN IMMEDIATE"); }
        void commit()
        {
            d->exec("COMMIT");
            done = true;
        }
        ~Transaction()
        {
            // An exception before commit leaves the transaction rolled back; the result is ignored
            // because a destructor must not throw.
            if (!done)
                sqlite3_exec(d->db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    };
};

QString HistoryStore::PathBeside(const QString &hivePath)
{
    // The history file sits in the same folder as the given file.
    return QFileInfo(hivePath).absolutePath() + QStringLiteral("/connection-history.db");
}

HistoryStore::HistoryStore(const QString &path, Mode mode) : d(std::make_unique<Db>())
{
    d->path = path;
    const QByteArray native = QFile::encodeName(path);
    if (mode == Mode::ReadOnly) {
        // With a null db, every later method returns an empty result.
        if (!QFileInfo::exists(path))
            return; // nothing recorded yet: an empty history
        // Nothing is made beside the file, not even the log's index.
        if (OpenSqliteReadOnly(path, &d->db) != SQLITE_OK)
            d->fail("open");
        sqlite3_busy_timeout(d->db, kBusyTimeoutMs);
        // A reader walks a month or a year of rows once: mapped pages
        // instead of a read per small page.
        d->exec("PRAGMA mmap_size=67108864");
        // A file the recorder is just making (no table yet) is an empty
        // history; a file with other tables is not a history.
        qint64 tables = 0, ours = 0;
        {
            // The first count covers all tables, the second only the four of the history.
            Db::Stmt check(d.get(), "SELECT count(*), count(CASE WHEN name IN ('minutes', 'hours', 'days', "
                                    "'outages') THEN 1 END) FROM sqlite_master WHERE type = 'table'");
            if (!check.step())
                d->fail("read");
            tables = check.col(0);
            ours = check.col(1);
        }
        // The connection is closed and cleared, so the store reads as empty.
        if (tables == 0) {
            sqlite3_close_v2(d->db);
            d->db = nullptr;
            return;
        }
        // A history needs all four named tables.
        if (ours != 4)
            throw HistoryError(QStringLiteral("connection history %1: not a history file").arg(path).toStdString(),
                               HistoryError::Problem::NotAHistory, path);
        return;
    }
    QString failed;
    // The folder is made first; a failure throws with the folder that could not be made and the
    // errno text.
    if (const int err = MakePrivateDirs(QFileInfo(path).absolutePath(), &failed))
        throw HistoryError(QStringLiteral("connection history: cannot make %1: %2")
                               .arg(failed, QString::fromLocal8Bit(strerror(err)))
                               .toStdString(),
                           HistoryError::Problem::CannotMakeFolder, failed, QString(), 0, err);
    // NOMUTEX leaves the connection without SQLite's own locking. The recorder uses its store only
    // inside commitPending, under m_ioMutex.
    if (sqlite3_open_v2(native.constData(), &d->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        d->fail("open");
    sqlite3_busy_timeout(d->db, kBusyTimeoutMs);
    d->exec(kPageSizePragma); // only takes effect on a new file
    // Folding frees most of the minute rows' pages: they go back to the
    // file system after each fold (a new file only, as the page size).
    d->exec("PRAGMA auto_vacuum=INCREMENTAL");
    d->exec("PRAGMA journal_mode=WAL");
    // WAL with NORMAL: a killed process loses nothing committed; a power
    // loss at most the last commits, never the file's consistency.
    d->exec("PRAGMA synchronous=NORMAL");
    // A negative cache size is in KiB, so 128 KiB.
    d->exec("PRAGMA cache_size=-128");
    Db::Stmt appId(d.get(), "PRAGMA application_id");
    appId.step();
    const qint64 id = appId.col(0);
    // A new file reads 0; any other id but this history's throws before the schema touches the
    // file.
    if (id != 0 && id != kApplicationId)
        throw HistoryError(QStringLiteral("connection history %1: not a history file").arg(path).toStdString(),
                           HistoryError::Problem::NotAHistory, path);
    // The schema and the application id go in one transaction, so a file gets both or neither.
    Db::Transaction tx(d.get());
    d->exec(kSchema);
    d->exec(QByteArray("PRAGMA application_id=" + QByteArray::number(kApplicationId)).constData());
    tx.commit();
}

HistoryStore::~HistoryStore() = default;

void HistoryStore::Commit(const HistoryBatch &batch, std::map<quint64, qint64> &seqToId)
{
    // A read-only store without a file and an empty batch both do nothing.
    if (!d->db || batch.Empty())
        return;
    // The map is copied and assigned back only after the commit, so a failed commit leaves the
    // caller's map unchanged and no rolled-back id is kept.
    std::map<quint64, qint64> ids = seqToId;
    Db::Transaction tx(d.get());
    if (!batch.minutes.empty()) {
        Db::Stmt add(d.get(), addRowsSql("minutes", "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"));
        for (const auto &[start, r] : batch.minutes)
            add.bind(1, start)
                .bind(2, r.cycles)
                .bind(3, r.answered)
                .bind(4, r.lost)
                .bind(5, r.dnsFailures)
                .bind(6, r.rttMinMs)
                .bind(7, r.rttMaxMs)
                .bind(8, r.rttSumMs)
                .bind(9, r.msConnected)
                .bind(10, r.msDisconnected)
                .bind(11, r.msDns)
                .run();
    }
    if (!batch.outages.empty()) {
        Db::Stmt insert(d.get(), "INSERT INTO outages(start_ms, end_ms, duration_ms, kind, open, ended_by_stop) "
                                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        Db::Stmt update(d.get(), "UPDATE outages SET end_ms = ?2, duration_ms = ?3, kind = ?4, open = ?5, "
                                 "ended_by_stop = ?6 "
                                 "WHERE id = ?1");
        // A seq already mapped updates its row by id; a new seq inserts a row, with ?1 then
        // holding the start. An outage pushed open and then closed in the same batch is inserted
        // first and updated second.
        for (const Outage &o : batch.outages) {
            auto it = ids.find(o.seq);
            Db::Stmt &s = it == ids.end() ? insert : update;
            s.bind(1, it == ids.end() ? o.startMs : it->second);
            s.bind(2, o.endMs)
                .bind(4, int(o.kind))
                .bind(3, o.durationMs)
                .bind(5, o.open ? 1 : 0)
                .bind(6, o.endedByStop ? 1 : 0)
                .run();
            if (it == ids.end())
                ids[o.seq] = sqlite3_last_insert_rowid(d->db);
        }
    }
    tx.commit();
    seqToId = std::move(ids);
}

void HistoryStore::CloseStaleOutages()
{
    if (!d->db)
        return;
    // Outages left open by a run that ended without Stop are closed as if by a stop, keeping the
    // last end the commits recorded.
    d->exec("UPDATE outages SET open = 0, ended_by_stop = 1 WHERE open != 0");
}

void HistoryStore::FoldOld(const QDateTime &now)
{
    if (!d->db)
        return;
    const qint64 nowSec = now.toSecsSinceEpoch();
    const auto fold = [&](const char *into, const char *from, qint64 bucketSec, qint64 keepDays) {
        // The cutoff rounds down to a whole bucket, so only complete buckets fold. For hours, a
        // boundary of 7290 s gives 7200.
        const qint64 cutoff = floorDiv(nowSec - keepDays * 86400, bucketSec) * bucketSec;
        Db::Transaction tx(d.get());
        // The aggregate insert and the delete of the same range share one transaction, so the rows
        // move in one piece and are never counted twice.
        Db::Stmt(d.get(), foldSql(into, from, bucketSec)).bind(1, cutoff).run();
        Db::Stmt(d.get(), QByteArray("DELETE FROM ") + from + " WHERE start < ?1").bind(1, cutoff).run();
        tx.commit();
    };
    // Minutes fold before hours, so the hours made here can fold into days in the same call.
    fold("hours", "minutes", 3600, kMinuteKeepDays);
    fold("days", "hours", 86400, kHourKeepDays);
    // Returns the pages the deletes freed to the file system, which auto_vacuum=INCREMENTAL
    // allows.
    d->exec("PRAGMA incremental_vacuum");
}

std::vector<HistoryRow> HistoryStore::Rows(qint64 fromSec, qint64 toSec) const
{
    std::vector<HistoryRow> rows;
    if (!d->db)
        return rows;
    // Space is reserved for one row per minute of the period, capped at 65 536.
    rows.reserve(size_t(std::clamp<qint64>((toSec - fromSec) / 60, 0, 64 * 1024)));
    // Days, hours and minutes follow each other in time (older detail is
    // the coarser), so the three ranges come in order.
    const std::pair<const char *, qint64> tables[] = {{"days", 86400}, {"hours", 3600}, {"minutes", 60}};
    for (const auto &[table, length] : tables) {
        Db::Stmt s(d.get(), QByteArray("SELECT start, cycles, answered, lost, dns, rtt_min, rtt_max, rtt_sum, ms_up, "
                                       "ms_down, ms_dns FROM ") +
                                table + " WHERE start >= ?1 AND start < ?2 ORDER BY start");
        s.bind(1, fromSec).bind(2, toSec);
        while (s.step()) {
            HistoryRow r;
            r.startSec = s.col(0);
            // Each row takes its table's length, and MergeUnstored later finds minute rows by that
            // length.
            r.lengthSec = length;
            r.cycles = s.col(1);
            r.answered = s.col(2);
            r.lost = s.col(3);
            r.dnsFailures = s.col(4);
            r.rttMinMs = s.col(5);
            r.rttMaxMs = s.col(6);
            r.rttSumMs = s.col(7);
            r.msConnected = s.col(8);
            r.msDisconnected = s.col(9);
            r.msDns = s.col(10);
            rows.push_back(r);
        }
    }
    const auto byStart = [](const HistoryRow &a, const HistoryRow &b) { return a.startSec < b.startSec; };
    if (!std::is_sorted(rows.begin(), rows.end(), byStart)) // a wall clock set back across a fold
        std::stable_sort(rows.begin(), rows.end(), byStart);
    return rows;
}

std::vector<Outage> HistoryStore::Outages(qint64 fromMs, qint64 toMs) const
{
    std::vector<Outage> out;
    if (!d->db)
        return out;
    Db::Stmt s(d.get(), "SELECT id, start_ms, end_ms, duration_ms, kind, open, ended_by_stop FROM outages "
                        "WHERE start_ms < ?2 AND end_ms >= ?1 ORDER BY start_ms, id");
    s.bind(1, fromMs).bind(2, toMs);
    while (s.step()) {
        Outage o;
        o.id = s.col(0);
        o.startMs = s.col(1);
        o.endMs = s.col(2);
        o.durationMs = s.col(3);
        // Kind 1 reads as a DNS outage; any other value reads as disconnected.
        o.kind = s.col(4) == 1 ? OutageKind::Dns : OutageKind::Disconnected;
        o.open = s.col(5) != 0;
        o.endedByStop = s.col(6) != 0;
        out.push_back(o);
    }
    return out;
}

HistoryView ReadHistory(const QString &path, qint64 fromSec, qint64 toSec)
{
    HistoryStore store(path, HistoryStore::Mode::ReadOnly);
    // Each call opens its own read-only connection and converts the period to milliseconds for the
    // outages.
    return {store.Rows(fromSec, toSec), store.Outages(fromSec * 1000, toSec * 1000)};
}

void MergeUnstored(HistoryView &view, const HistoryBatch &unstored, const std::map<quint64, qint64> &seqToId,
                   qint64 fromSec, qint64 toSec)
{
    std::map<qint64, size_t> minuteAt;
    // Only stored minute rows can take unstored minutes; hour and day rows never match a minute
    // start here.
    for (size_t i = 0; i < view.rows.size(); ++i)
        if (view.rows[i].lengthSec == 60)
            minuteAt[view.rows[i].startSec] = i;
    bool added = false;
    for (const auto &[start, row] : unstored.minutes) {
        if (start < fromSec || start >= toSec)
            continue;
        if (auto it = minuteAt.find(start); it != minuteAt.end()) {
            // A minute that is partly stored and partly unstored merges into one row.
            view.rows[it->second].Merge(row);
        } else {
            minuteAt[start] = view.rows.size();
            view.rows.push_back(row);
            added = true;
        }
    }
    // The rows are sorted again only when rows were appended.
    if (added)
        std::stable_sort(view.rows.begin(), view.rows.end(),
                         [](const HistoryRow &a, const HistoryRow &b) { return a.startSec < b.startSec; });

    std::map<quint64, Outage> latest; // by seq: the last entry counts
    for (const Outage &o : unstored.outages)
        latest[o.seq] = o;
    for (auto &[seq, o] : latest) {
        const auto id = seqToId.find(seq);
        auto stored = id == seqToId.end() ? view.outages.end()
                                          : std::find_if(view.outages.begin(), view.outages.end(),
                                                         [&](const Outage &s) { return s.id == id->second; });
        if (id != seqToId.end())
            o.id = id->second;
        // A stored version is replaced by the newer one. Otherwise the outage is added when it
        // overlaps the period, using the same test as Outages.
        if (stored != view.outages.end())
            *stored = o;
        else if (o.startMs < toSec * 1000 && o.endMs >= fromSec * 1000)
            view.outages.push_back(o);
    }
    // The sort is stable, so outages that start together keep their order.
    std::stable_sort(view.outages.begin(), view.outages.end(),
                     [](const Outage &a, const Outage &b) { return a.startMs < b.startMs; });
}

// ---------------------------------------------------------------- recorder

namespace {
// The process-wide current recorder; the atomic lets other threads read it.
std::atomic<HistoryRecorder *> g_current{nullptr};
}

HistoryRecorder::HistoryRecorder(QString path, Clock clock, int tickMs)
    : m_path(std::move(path)), m_clock(std::move(clock)), m_tickMs(tickMs)
{
    // The writer starts at once, and its first commit opens the file.
    m_writer = std::thread([this] { writerLoop(); });
}

HistoryRecorder::~HistoryRecorder()
{
    // The pointer is cleared only when it still points here, so another current recorder is left
    // in place.
    if (g_current.load() == this)
        g_current.store(nullptr);
    Stop();
}

void HistoryRecorder::SetCurrent(HistoryRecorder *recorder)
{
    g_current.store(recorder);
}

HistoryRecorder *HistoryRecorder::Current()
{
    return g_current.load();
}

void HistoryRecorder::Record(LinkState state, std::optional<int> roundTripMs, const QDateTime &when)
{
    // An invalid time falls back to the clock's local now. Both clocks are read before the lock is
    // taken.
    const QDateTime wall = when.isValid() ? when : m_clock.localNow();
    const qint64 monotonic = m_clock.monotonicMs();
    std::lock_guard<std::mutex> lock(m_mutex);
    // After Stop, cycles are ignored.
    if (m_stopping)
        return;
    m_fold.Record(wall, monotonic, state, roundTripMs);
    // A new outage wakes the writer at once.
    if (m_fold.Urgent())
        m_wake.notify_one();
}

void HistoryRecorder::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A second call returns at once.
        if (m_stopping)
            return;
        // The fold closes any open outage and m_stopping is set in the same lock, so the writer's
        // last commit includes the closed outage.
        m_fold.Stop();
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_writer.joinable())
        m_writer.join();
}

void HistoryRecorder::Flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Commits on the calling thread, after any commit already in progress.
    commitPending(lock);
}

HistoryView HistoryRecorder::Read(qint64 fromSec, qint64 toSec)
{
    // Holding m_ioMutex means no batch is between Take and the file, so each cycle is either
    // stored or still in m_failed or the fold.
    std::lock_guard<std::mutex> io(m_ioMutex);
    HistoryView view = ReadHistory(m_path, fromSec, toSec);
    HistoryBatch unstored;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The failed batch comes first and the pending one is merged after it, keeping outage
        // versions in order.
        unstored = m_failed;
        unstored.Merge(m_fold.Peek());
    }
    MergeUnstored(view, unstored, m_seqToId, fromSec, toSec);
    return view;
}

// Called with m_mutex held; commits without it, so a cycle never waits for
// the disk. One commit at a time, in the order the batches were taken: the
// file's lock is taken before the batch (and m_mutex is never held while
// waiting for it).
void HistoryRecorder::commitPending(std::unique_lock<std::mutex> &lock)
{
    // m_mutex is released while waiting for the disk lock, so Record never waits behind a commit
    // in progress.
    lock.unlock();
    std::lock_guard<std::mutex> io(m_ioMutex);
    lock.lock();
    HistoryBatch batch = m_fold.Take();
    // Held failures come first and the new batch merges after them, so older minutes and outage
    // versions stay in front.
    HistoryBatch held = std::move(m_failed);
    m_failed = HistoryBatch{};
    held.Merge(std::move(batch));
    lock.unlock();
    bool ok = false;
    try {
        // The store opens lazily. A failure leaves m_store null, and the next commit tries again.
        // The first open closes stale outages and folds before anything is added.
        if (!m_store) {
            auto store = std::make_unique<HistoryStore>(m_path, HistoryStore::Mode::ReadWrite);
            store->CloseStaleOutages();
            store->FoldOld(m_clock.localNow());
            m_lastFoldMs = m_clock.monotonicMs();
            m_store = std::move(store);
        }
        m_store->Commit(held, m_seqToId);
        // Folding repeats once kFoldEveryMs of monotonic time has passed since the last fold.
        if (m_clock.monotonicMs() - m_lastFoldMs >= kFoldEveryMs) {
            m_lastFoldMs = m_clock.monotonicMs();
            m_store->FoldOld(m_clock.localNow());
        }
        ok = true;
    } catch (const std::exception &e) {
        qCWarning(lcQvol) << "connection history: commit failed, kept for the next one:" << e.what();
    }
    lock.lock();
    // Only a commit that stored minute rows resets the quiet timer used by writerLoop.
    if (ok && !held.minutes.empty())
        m_lastRowsCommitMs = m_clock.monotonicMs();
    if (!ok) {
        // The held batch loses its urgent mark; it is retried on the next tick, since a non-empty
        // m_failed prevents the quiet wait.
        held.urgent = false;
        if (held.minutes.size() > kMaxHeldMinutes) {
            qCWarning(lcQvol) << "connection history: dropping the oldest minutes that could not be stored";
            // Minutes are dropped from the front of the map until 7*24*60 = 10 080 remain.
            while (held.minutes.size() > kMaxHeldMinutes)
                held.minutes.erase(held.minutes.begin());
        }
        m_failed = std::move(held);
    }
}

void HistoryRecorder::writerLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    commitPending(lock); // opens the file and ends what a previous run left open
    for (;;) {
        // The wait ends on the tick, on Stop, or on an urgent fold.
        m_wake.wait_for(lock, std::chrono::milliseconds(m_tickMs), [this] { return m_stopping || m_fold.Urgent(); });
        const bool stopping = m_stopping;
        // Half an interval of slack: a wait ends a little after its time.
        const bool quietWait =
            !stopping && m_lastRowsCommitMs && m_failed.Empty() && m_fold.Peek().Quiet() &&
            m_clock.monotonicMs() - *m_lastRowsCommitMs < kQuietCommitIntervalMs - kCommitIntervalMs / 2;
        if (quietWait)
            continue;
        // On stopping, the last commit runs before the loop exits.
        commitPending(lock);
        if (stopping)
            break;
    }
}

} // namespace qvol
