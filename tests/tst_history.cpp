// The connection history: cycles folded into minute rows and outages, the
// file that keeps them, its folding of old detail, and the recorder.
#include "platform/Clock.h"
#include "store/ConnectionFigures.h"
#include "store/ConnectionHistory.h"
#include "store/Texts.h"
#include "TestSupport.h"

#include <QTest>

#include <cmath>
#include <functional>

#include <sqlite3.h>

using namespace qvol;

namespace {

// One cycle: wall and monotonic seconds from the start, the state
// ('c' connected, 'd' no answer, 'n' name not resolved), the round trip
// (-1: none).
struct Cycle {
    qint64 wallSec;
    qint64 monoSec;
    char state;
    int rtt;
};
// A minute row, by its start in seconds from the start's minute.
struct MinuteExpect {
    qint64 minuteSec;
    qint64 cycles, answered, lost, dns;
    qint64 msUp, msDown, msDns;
};
struct OutageExpect {
    qint64 startSec;
    qint64 durationSec;
    OutageKind kind;
    bool endedByStop;
};

// 10.03.2026 23:58:00 local: two minutes before midnight (and an hour).
QDateTime Start()
{
    return QDateTime(QDate(2026, 3, 10), QTime(23, 58, 0));
}

LinkState StateOf(char c)
{
    return c == 'c' ? LinkState::Connected : c == 'd' ? LinkState::Disconnected : LinkState::DnsError;
}

HistoryBatch Fold(const QList<Cycle> &cycles, bool stop)
{
    HistoryFold fold;
    HistoryBatch all;
    for (const Cycle &c : cycles) {
        fold.Record(Start().addSecs(c.wallSec), c.monoSec * 1000, StateOf(c.state),
                    c.rtt < 0 ? std::nullopt : std::optional<int>(c.rtt));
        all.Merge(fold.Take()); // in as many pieces as a writer would take
    }
    if (stop)
        fold.Stop();
    all.Merge(fold.Take());
    return all;
}

// The last word on each outage of the run.
std::vector<Outage> Latest(const HistoryBatch &b)
{
    std::map<quint64, Outage> bySeq;
    for (const Outage &o : b.outages)
        bySeq[o.seq] = o;
    std::vector<Outage> out;
    for (const auto &[seq, o] : bySeq)
        out.push_back(o);
    return out;
}

} // namespace

Q_DECLARE_METATYPE(QList<Cycle>)
Q_DECLARE_METATYPE(QList<MinuteExpect>)
Q_DECLARE_METATYPE(QList<OutageExpect>)

class TestHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fold_data();
    void fold();
    void roundTripFigures();
    void outageEndsAtItsCyclesWallTimes();
    void storeKeepsWhatWasFolded();
    void killedRunEndsOutageAtLastRecordedCycle();
    void oldDetailIsFoldedNotLost();
    void recorderCommitsOutageStartAtOnce();
    void recorderWaitsWithQuietMinutes();
    void readOnlyMissingFileIsEmpty();
    void figuresOverAPeriod();
    void shownPercent_data();
    void shownPercent();
    void availabilityBesideAnOutageIsNeverPerfect();

private:
    test::ScopedUserDirs m_dirs;
};

void TestHistory::fold_data()
{
    QTest::addColumn<QList<Cycle>>("cycles");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QList<MinuteExpect>>("minutes");
    QTest::addColumn<QList<OutageExpect>>("outages");

    QTest::newRow("steady connection") << QList<Cycle>{{0, 0, 'c', 20}, {3, 3, 'c', 30}, {6, 6, 'c', 40}} << false
                                       << QList<MinuteExpect>{{0, 3, 3, 0, 0, 6000, 0, 0}} << QList<OutageExpect>{};

    // 23:59:57 to 00:00:06: across a minute, an hour and midnight.
    QTest::newRow("outage across minute, hour and midnight")
        << QList<Cycle>{{111, 111, 'c', 10}, {114, 114, 'c', 10}, {117, 117, 'd', -1},
                        {120, 120, 'd', -1}, {123, 123, 'd', -1}, {126, 126, 'c', 10}}
        << false << QList<MinuteExpect>{{60, 3, 2, 1, 0, 6000, 3000, 0}, {120, 3, 1, 2, 0, 0, 6000, 0}}
        << QList<OutageExpect>{{117, 9, OutageKind::Disconnected, false}};

    QTest::newRow("time between two minutes split at the minute")
        << QList<Cycle>{{58, 58, 'c', 10}, {61, 61, 'd', -1}, {64, 64, 'c', 10}} << false
        << QList<MinuteExpect>{{0, 1, 1, 0, 0, 2000, 0, 0}, {60, 2, 1, 1, 0, 1000, 3000, 0}}
        << QList<OutageExpect>{{61, 3, OutageKind::Disconnected, false}};

    QTest::newRow("stop in the middle of an outage") << QList<Cycle>{{0, 0, 'c', 10}, {3, 3, 'd', -1}, {6, 6, 'd', -1}}
                                                     << true << QList<MinuteExpect>{{0, 3, 1, 2, 0, 3000, 3000, 0}}
                                                     << QList<OutageExpect>{{3, 3, OutageKind::Disconnected, true}};

    QTest::newRow("wall clock jumps back an hour")
        << QList<Cycle>{{0, 0, 'c', 10}, {3, 3, 'd', -1}, {-3594, 6, 'd', -1}, {-3591, 9, 'c', 10}} << false
        << QList<MinuteExpect>{{-3600, 2, 1, 1, 0, 0, 3000, 0}, {0, 2, 1, 1, 0, 3000, 3000, 0}}
        << QList<OutageExpect>{{3, 6, OutageKind::Disconnected, false}};

    QTest::newRow("wall clock jumps forward two hours")
        << QList<Cycle>{{0, 0, 'c', 10}, {3, 3, 'd', -1}, {7206, 6, 'd', -1}, {7209, 9, 'c', 10}} << false
        << QList<MinuteExpect>{{0, 2, 1, 1, 0, 3000, 3000, 0}, {7200, 2, 1, 1, 0, 0, 3000, 0}}
        << QList<OutageExpect>{{3, 6, OutageKind::Disconnected, false}};

    // A suspend: nothing counts between, the outage ends at the last cycle
    // before it, and a new one starts after.
    QTest::newRow("gap longer than a minute is no data")
        << QList<Cycle>{{0, 0, 'c', 10}, {3, 3, 'd', -1}, {603, 603, 'd', -1}, {606, 606, 'c', 10}} << false
        << QList<MinuteExpect>{{0, 2, 1, 1, 0, 3000, 0, 0}, {600, 2, 1, 1, 0, 0, 3000, 0}}
        << QList<OutageExpect>{{3, 0, OutageKind::Disconnected, true}, {603, 3, OutageKind::Disconnected, false}};

    QTest::newRow("monotonic clock going back is a gap")
        << QList<Cycle>{{0, 10, 'c', 10}, {3, 13, 'c', 10}, {6, 2, 'c', 10}} << false
        << QList<MinuteExpect>{{0, 3, 3, 0, 0, 3000, 0, 0}} << QList<OutageExpect>{};

    QTest::newRow("names failing alone: one DNS outage")
        << QList<Cycle>{{0, 0, 'c', 10}, {3, 3, 'n', -1}, {6, 6, 'n', 12}, {9, 9, 'n', -1}, {12, 12, 'c', 10}} << false
        << QList<MinuteExpect>{{0, 5, 3, 0, 2, 3000, 0, 9000}} << QList<OutageExpect>{{3, 9, OutageKind::Dns, false}};

    // A link that goes down is first seen by the name that fails.
    QTest::newRow("names failing, then no answer: one outage of no answer")
        << QList<Cycle>{{0, 0, 'c', 10}, {3, 3, 'n', -1}, {6, 6, 'd', -1}, {9, 9, 'c', 10}} << false
        << QList<MinuteExpect>{{0, 4, 2, 1, 1, 3000, 3000, 3000}}
        << QList<OutageExpect>{{3, 6, OutageKind::Disconnected, false}};

    // The name host's silence heard during an outage is still held when the
    // address host answers first: that answer ends the outage, as the event
    // log's change of state does, and counts as connected.
    QTest::newRow("the first answer ends an outage")
        << QList<Cycle>{{0, 0, 'c', 10}, {3, 3, 'd', -1}, {6, 6, 'd', -1}, {9, 9, 'n', 10}, {12, 12, 'c', 10}} << false
        << QList<MinuteExpect>{{0, 5, 3, 2, 0, 6000, 6000, 0}}
        << QList<OutageExpect>{{3, 6, OutageKind::Disconnected, false}};

    QTest::newRow("names silent after an outage: a DNS outage of its own")
        << QList<Cycle>{{0, 0, 'c', 10},   {3, 3, 'd', -1},   {6, 6, 'd', -1},  {9, 9, 'n', 10},
                        {12, 12, 'n', -1}, {15, 15, 'n', 10}, {18, 18, 'c', 10}}
        << false << QList<MinuteExpect>{{0, 7, 4, 2, 1, 6000, 6000, 6000}}
        << QList<OutageExpect>{{3, 6, OutageKind::Disconnected, false}, {12, 6, OutageKind::Dns, false}};

    QTest::newRow("stop before any outage ends nothing")
        << QList<Cycle>{{0, 0, 'c', 10}} << true << QList<MinuteExpect>{{0, 1, 1, 0, 0, 0, 0, 0}}
        << QList<OutageExpect>{};
}

void TestHistory::fold()
{
    QFETCH(QList<Cycle>, cycles);
    QFETCH(bool, stop);
    QFETCH(QList<MinuteExpect>, minutes);
    QFETCH(QList<OutageExpect>, outages);

    const HistoryBatch b = Fold(cycles, stop);
    const qint64 base = Start().toSecsSinceEpoch();
    QCOMPARE(qsizetype(b.minutes.size()), minutes.size());
    for (const MinuteExpect &m : minutes) {
        const auto it = b.minutes.find(base + m.minuteSec);
        QVERIFY2(it != b.minutes.end(), qPrintable(QStringLiteral("no row at %1").arg(m.minuteSec)));
        const HistoryRow &r = it->second;
        QCOMPARE(r.cycles, m.cycles);
        QCOMPARE(r.answered, m.answered);
        QCOMPARE(r.lost, m.lost);
        QCOMPARE(r.dnsFailures, m.dns);
        QCOMPARE(r.msConnected, m.msUp);
        QCOMPARE(r.msDisconnected, m.msDown);
        QCOMPARE(r.msDns, m.msDns);
    }
    const std::vector<Outage> got = Latest(b);
    QCOMPARE(qsizetype(got.size()), outages.size());
    for (qsizetype i = 0; i < outages.size(); ++i) {
        const Outage &o = got[size_t(i)];
        QCOMPARE(o.startMs, (base + outages[i].startSec) * 1000);
        QCOMPARE(o.durationMs, outages[i].durationSec * 1000);
        QVERIFY(o.durationMs >= 0);
        QCOMPARE(o.endMs, o.startMs + o.durationMs);
        QCOMPARE(o.kind, outages[i].kind);
        QCOMPARE(o.endedByStop, outages[i].endedByStop);
        QVERIFY(!o.open);
    }
}

void TestHistory::roundTripFigures()
{
    const HistoryBatch b = Fold({{0, 0, 'c', 20}, {3, 3, 'c', 5}, {6, 6, 'c', 41}, {9, 9, 'd', -1}}, false);
    QCOMPARE(b.minutes.size(), size_t(1));
    const HistoryRow &r = b.minutes.begin()->second;
    QCOMPARE(r.rttMinMs, qint64(5));
    QCOMPARE(r.rttMaxMs, qint64(41));
    QCOMPARE(r.rttSumMs, qint64(66));
    QCOMPARE(*r.RttMeanMs(), 22.0);
    // The open outage goes with the batch, ending at the last cycle so far.
    const std::vector<Outage> open = Latest(b);
    QCOMPARE(open.size(), size_t(1));
    QVERIFY(open[0].open);
}

// The outage's ends are the wall times of its first failing and its first
// answered cycle, the times their event log lines show, though the
// monotonic readings taken beside them differ by a few milliseconds; a wall
// clock set meanwhile leaves the monotonic length (the table above).
void TestHistory::outageEndsAtItsCyclesWallTimes()
{
    const qint64 start = Start().toMSecsSinceEpoch();
    HistoryFold fold;
    HistoryBatch all;
    fold.Record(Start().addMSecs(-3001), 0, LinkState::Connected, 10);
    fold.Record(Start().addMSecs(-1), 3000, LinkState::Disconnected, std::nullopt);
    fold.Record(Start().addMSecs(2999), 6000, LinkState::Disconnected, std::nullopt);
    // Open: it reaches the last cycle's wall time.
    all.Merge(fold.Take());
    QCOMPARE(Latest(all).at(0).endMs, start + 2999);
    fold.Record(Start().addMSecs(20000), 23000, LinkState::Connected, 10);
    all.Merge(fold.Take());
    std::vector<Outage> o = Latest(all);
    QCOMPARE(o.size(), size_t(1));
    QCOMPARE(o[0].startMs, start - 1);
    QCOMPARE(o[0].endMs, start + 20000); // 00:00:20, not 00:00:19.999
    QCOMPARE(o[0].durationMs, 20001);

    // Stopped during an outage: it ends at the last cycle's wall time.
    fold.Record(Start().addMSecs(23000), 26002, LinkState::Disconnected, std::nullopt);
    fold.Record(Start().addMSecs(26000), 29001, LinkState::Disconnected, std::nullopt);
    fold.Stop();
    all.Merge(fold.Take());
    o = Latest(all);
    QCOMPARE(o.size(), size_t(2));
    QCOMPARE(o[1].endMs, start + 26000);
    QVERIFY(o[1].endedByStop);
}

void TestHistory::storeKeepsWhatWasFolded()
{
    const QString path = HistoryStore::PathBeside(m_dirs.hivePath());
    QFile::remove(path);
    const HistoryBatch b = Fold({{111, 111, 'c', 10},
                                 {114, 114, 'c', 30},
                                 {117, 117, 'd', -1},
                                 {120, 120, 'd', -1},
                                 {123, 123, 'n', 7},
                                 {126, 126, 'c', 10}},
                                false);
    {
        HistoryStore store(path, HistoryStore::Mode::ReadWrite);
        std::map<quint64, qint64> ids;
        // Committed in two halves, as two minutes' commits would.
        HistoryBatch first, second;
        for (const auto &[start, row] : b.minutes)
            (start % 120 == 0 ? second : first).minutes[start] = row;
        first.outages = {b.outages.front()};
        second.outages = b.outages;
        store.Commit(first, ids);
        store.Commit(second, ids);
        // The same minute committed again adds up.
        HistoryBatch again;
        again.minutes[b.minutes.begin()->first] = b.minutes.begin()->second;
        store.Commit(again, ids);
    }
    const qint64 base = Start().toSecsSinceEpoch();
    const HistoryView view = ReadHistory(path, base, base + 600);
    QCOMPARE(view.rows.size(), size_t(2));
    HistoryRow doubled = b.minutes.begin()->second;
    doubled.Merge(b.minutes.begin()->second);
    QCOMPARE(view.rows[0], doubled);
    QCOMPARE(view.rows[1], std::next(b.minutes.begin())->second);
    QCOMPARE(view.outages.size(), size_t(1));
    const Outage o = view.outages[0];
    QCOMPARE(o.startMs, (base + 117) * 1000);
    QCOMPARE(o.durationMs, qint64(6000)); // to the first answer, at 123
    QVERIFY(!o.open);
    QVERIFY(!o.endedByStop);
    QFile::remove(path);
}

void TestHistory::killedRunEndsOutageAtLastRecordedCycle()
{
    const QString path = HistoryStore::PathBeside(m_dirs.hivePath());
    QFile::remove(path);
    const qint64 base = Start().toSecsSinceEpoch();
    {
        // A run that is killed after committing the outage's start and one
        // minute later with the outage still open.
        HistoryFold fold;
        HistoryStore store(path, HistoryStore::Mode::ReadWrite);
        std::map<quint64, qint64> ids;
        fold.Record(Start(), 0, LinkState::Connected, 10);
        fold.Record(Start().addSecs(3), 3000, LinkState::Disconnected, std::nullopt);
        store.Commit(fold.Take(), ids);
        for (int s = 6; s <= 60; s += 3)
            fold.Record(Start().addSecs(s), s * 1000, LinkState::Disconnected, std::nullopt);
        store.Commit(fold.Take(), ids);
        // Not committed: lost with the process.
        fold.Record(Start().addSecs(63), 63000, LinkState::Disconnected, std::nullopt);
    }
    {
        HistoryStore next(path, HistoryStore::Mode::ReadWrite);
        next.CloseStaleOutages();
    }
    const HistoryView view = ReadHistory(path, base, base + 3600);
    QCOMPARE(view.outages.size(), size_t(1));
    QCOMPARE(view.outages[0].startMs, (base + 3) * 1000);
    QCOMPARE(view.outages[0].endMs, (base + 60) * 1000);
    QCOMPARE(view.outages[0].durationMs, qint64(57000));
    QVERIFY(view.outages[0].endedByStop);
    QVERIFY(!view.outages[0].open);
    // The time after the last committed cycle is no data.
    qint64 dataMs = 0;
    for (const HistoryRow &r : view.rows)
        dataMs += r.DataMs();
    QCOMPARE(dataMs, qint64(60000));
    QFile::remove(path);
}

void TestHistory::oldDetailIsFoldedNotLost()
{
    const QString path = HistoryStore::PathBeside(m_dirs.hivePath());
    QFile::remove(path);
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    const qint64 nowSec = now.toSecsSinceEpoch();
    HistoryBatch b;
    // Minutes 40 days ago (to be folded into hours), 10 days ago (kept),
    // and 800 days ago (folded into days).
    for (qint64 ago : {40LL * 86400, 40LL * 86400 - 60, 40LL * 86400 - 3600, 10LL * 86400, 800LL * 86400}) {
        HistoryRow r;
        r.startSec = (nowSec - ago) / 60 * 60;
        r.cycles = 20;
        r.answered = 18;
        r.lost = 2;
        r.rttMinMs = ago % 7;
        r.rttMaxMs = 100 + ago % 5;
        r.rttSumMs = 18 * 30;
        r.msConnected = 54000;
        r.msDisconnected = 6000;
        b.minutes[r.startSec] = r;
    }
    HistoryRow total;
    for (const auto &[s, r] : b.minutes)
        total.Merge(r);
    {
        HistoryStore store(path, HistoryStore::Mode::ReadWrite);
        std::map<quint64, qint64> ids;
        store.Commit(b, ids);
        store.FoldOld(now);
        store.FoldOld(now); // twice changes nothing
    }
    const HistoryView view = ReadHistory(path, 0, nowSec);
    HistoryRow read;
    QMap<qint64, int> lengths;
    for (const HistoryRow &r : view.rows) {
        read.Merge(r);
        ++lengths[r.lengthSec];
    }
    QCOMPARE(read, total);
    QCOMPARE(lengths.value(60), 1);    // 10 days ago
    QCOMPARE(lengths.value(3600), 2);  // 40 days ago: two hours
    QCOMPARE(lengths.value(86400), 1); // 800 days ago
    QFile::remove(path);
}

void TestHistory::recorderCommitsOutageStartAtOnce()
{
    const QString path = HistoryStore::PathBeside(m_dirs.hivePath());
    QFile::remove(path);
    ManualClock clock(Start());
    const qint64 base = Start().toSecsSinceEpoch();
    {
        HistoryRecorder recorder(path, clock.Clock());
        recorder.Record(LinkState::Connected, 12);
        clock.Advance(3000);
        recorder.Record(LinkState::Connected, 14);
        // Not committed yet, but read with what is queued.
        HistoryView live = recorder.Read(base, base + 3600);
        QCOMPARE(live.rows.size(), size_t(1));
        QCOMPARE(live.rows[0].cycles, qint64(2));
        clock.Advance(3000);
        recorder.Record(LinkState::Disconnected, std::nullopt);
        // The outage's start reaches the file without waiting a minute.
        bool stored = false;
        for (int i = 0; i < 100 && !stored; ++i) {
            stored = !ReadHistory(path, base, base + 3600).outages.empty();
            if (!stored)
                QTest::qWait(50);
        }
        QVERIFY(stored);
        live = recorder.Read(base, base + 3600);
        QCOMPARE(live.outages.size(), size_t(1));
        QVERIFY(live.outages[0].open);
        clock.Advance(3000);
        recorder.Record(LinkState::Connected, 11);
        live = recorder.Read(base, base + 3600);
        QCOMPARE(live.outages.size(), size_t(1)); // the stored row, ended, not a second one
        QVERIFY(!live.outages[0].open);
        QCOMPARE(live.outages[0].durationMs, qint64(3000));
    } // stops in order: everything committed
    const HistoryView view = ReadHistory(path, base, base + 3600);
    QCOMPARE(view.rows.size(), size_t(1));
    QCOMPARE(view.rows[0].cycles, qint64(4));
    QCOMPARE(view.rows[0].msConnected, qint64(6000));
    QCOMPARE(view.outages.size(), size_t(1));
    QCOMPARE(view.outages[0].durationMs, qint64(3000));
    QFile::remove(path);
}

// Minutes of answered echoes alone are committed every few minutes (the
// first of a run at once); anything else at the next look of the writer.
void TestHistory::recorderWaitsWithQuietMinutes()
{
    const QString path = HistoryStore::PathBeside(m_dirs.hivePath());
    QFile::remove(path);
    ManualClock clock(Start());
    const qint64 base = Start().toSecsSinceEpoch();
    const auto stored = [&] {
        const HistoryView v = ReadHistory(path, base, base + 3600);
        qint64 cycles = 0;
        for (const HistoryRow &r : v.rows)
            cycles += r.cycles;
        return std::pair{cycles, v.outages.size() == 1 && !v.outages[0].open};
    };
    const auto waitFor = [&](const std::function<bool()> &done) {
        for (int i = 0; i < 100 && !done(); ++i)
            QTest::qWait(50);
        return done();
    };
    constexpr int kTickMs = 20;
    HistoryRecorder recorder(path, clock.Clock(), kTickMs);
    // The writer's first look (it makes the file) comes before any cycle.
    QVERIFY(waitFor([&] { return QFileInfo::exists(path); }));
    recorder.Record(LinkState::Connected, 12);
    clock.Advance(3000);
    recorder.Record(LinkState::Connected, 14);
    QVERIFY(waitFor([&] { return stored().first == 2; })); // the run's first minutes at once

    clock.Advance(60'000);
    recorder.Record(LinkState::Connected, 13);
    QTest::qWait(20 * kTickMs);
    QCOMPARE(stored().first, qint64(2)); // quiet, a minute after the last commit: waits

    clock.Advance(HistoryRecorder::kQuietCommitIntervalMs - 60'000);
    recorder.Record(LinkState::Connected, 13);
    QVERIFY(waitFor([&] { return stored().first == 4; }));

    clock.Advance(3000);
    recorder.Record(LinkState::Disconnected, std::nullopt);
    clock.Advance(3000);
    recorder.Record(LinkState::Connected, 15);
    // Seconds after the last commit: the outage's end and its minute go at once.
    QVERIFY(waitFor([&] { return stored() == std::pair{qint64(6), true}; }));
    recorder.Stop();
    QFile::remove(path);
}

void TestHistory::readOnlyMissingFileIsEmpty()
{
    const QString path = m_dirs.root() + QStringLiteral("/nowhere/connection-history.db");
    const HistoryView view = ReadHistory(path, 0, 4'000'000'000LL);
    QVERIFY(view.rows.empty());
    QVERIFY(view.outages.empty());
    QVERIFY(!QFileInfo::exists(path));
    // A file that is no history is an error, not an empty history.
    const QString other = m_dirs.root() + QStringLiteral("/other.db");
    {
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a database at all, just text");
    }
    QVERIFY_THROWS_EXCEPTION(HistoryError, ReadHistory(other, 0, 100));
    // Its cause worded in Russian for a user; the log's text stays English.
    try {
        ReadHistory(other, 0, 100);
    } catch (const HistoryError &e) {
        const QString text = HistoryErrorText(e);
        QVERIFY2(text.startsWith(QStringLiteral("файл «%1» (").arg(other)) &&
                     text.endsWith(QStringLiteral("): файл не является базой данных")),
                 qPrintable(text));
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("file is not a database")), e.what());
    }
    // An SQLite file without the history's tables is not a history either;
    // one without any table yet (being made) is an empty one.
    const QString foreign = m_dirs.root() + QStringLiteral("/foreign.db");
    const QString fresh = m_dirs.root() + QStringLiteral("/fresh.db");
    for (const auto &[file, sql] :
         {std::pair{foreign, "CREATE TABLE t(x)"}, std::pair{fresh, "PRAGMA user_version=0"}}) {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    QVERIFY_THROWS_EXCEPTION(HistoryError, ReadHistory(foreign, 0, 100));
    QVERIFY(ReadHistory(fresh, 0, 100).rows.empty());
}

void TestHistory::figuresOverAPeriod()
{
    // Ten minutes: nine connected with round trips of 10 to 100 ms (the
    // fifth minute, 50 ms, is down); one outage of 40 s of which 10 s lie
    // before the period.
    std::vector<HistoryRow> rows;
    for (int i = 0; i < 10; ++i) {
        HistoryRow r;
        r.startSec = 6000 + 60 * i;
        if (i == 4) {
            r.cycles = 20;
            r.lost = 20;
            r.msDisconnected = 60000;
        } else {
            r.cycles = 20;
            r.answered = 20;
            r.rttSumMs = 20 * (10 * (i + 1));
            r.rttMinMs = r.rttMaxMs = 10 * (i + 1);
            r.msConnected = 60000;
        }
        rows.push_back(r);
    }
    Outage o;
    o.startMs = 5990 * 1000;
    o.durationMs = 40000;
    o.endMs = o.startMs + o.durationMs;
    const ConnectionFigures f = ComputeConnectionFigures(rows, {o}, 6000, 6600);
    QCOMPARE(f.dataMs, qint64(600000));
    QCOMPARE(*f.availabilityPercent, 90.0);
    QCOMPARE(*f.lossPercent, 10.0);
    QCOMPARE(*f.rttMedianMs, 60.0); // 10 20 30 40 60 70 80 90 100
    QCOMPARE(*f.rttP95Ms, 100.0);
    QCOMPARE(f.outageCount, 1);
    QCOMPARE(f.downtimeMs, qint64(30000));
    QCOMPARE(f.longestOutageMs, qint64(30000));

    const std::vector<HistoryBucket> buckets = MakeBuckets(rows, 6000, 6600, 5);
    QCOMPARE(buckets.size(), size_t(5));
    QCOMPARE(buckets[0].Band(), BandState::Connected);
    QCOMPARE(buckets[2].Band(), BandState::Disconnected); // minutes 4 and 5
    QCOMPARE(buckets[2].lost, qint64(20));
    QCOMPARE(buckets[4].rttMaxMs, qint64(100));
    QCOMPARE(*buckets[4].rttMedianMs, 90.0);
    // Nothing in a period without rows: no data, no figures.
    const ConnectionFigures none = ComputeConnectionFigures(rows, {}, 0, 600);
    QVERIFY(!none.availabilityPercent);
    QVERIFY(!none.rttMedianMs);
    QCOMPARE(MakeBuckets(rows, 0, 600, 3)[1].Band(), BandState::NoData);

    const QByteArray csv = HistoryCsv({rows[4], rows[5]});
    const QList<QByteArray> lines = csv.split('\n');
    QCOMPARE(lines.size(), 4); // header, two rows, the final newline
    QCOMPARE(lines[0], QByteArray("start,length_s,cycles,answered,lost,dns_failures,rtt_min_ms,rtt_mean_ms,"
                                  "rtt_max_ms,connected_s,disconnected_s,dns_error_s"));
    QVERIFY(lines[1].endsWith(",60,20,0,20,0,,,,0.0,60.0,0.0"));
    QVERIFY(lines[2].endsWith(",60,20,20,0,0,60,60.0,60,60.0,0.0,0.0"));
}

void TestHistory::shownPercent_data()
{
    QTest::addColumn<double>("percent");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("lacking");
    QTest::addColumn<bool>("some");
    QTest::addColumn<double>("shown");
    QTest::newRow("rounds as usual") << 93.746 << 2 << true << true << 93.75;
    QTest::newRow("short of the whole stops below 100") << 99.996 << 2 << true << true << 99.99;
    QTest::newRow("a whole 100 lacking something") << 100.0 << 2 << true << true << 99.99;
    QTest::newRow("nothing lacking rounds to 100") << 99.996 << 2 << false << true << 100.0;
    QTest::newRow("something stops above 0") << 0.004 << 2 << true << true << 0.01;
    QTest::newRow("nothing rounds to 0") << 0.004 << 2 << true << false << 0.0;
    QTest::newRow("one place") << 99.96 << 1 << true << true << 99.9;
}

void TestHistory::shownPercent()
{
    QFETCH(double, percent);
    QFETCH(int, decimals);
    QFETCH(bool, lacking);
    QFETCH(bool, some);
    QFETCH(double, shown);
    const double got = ShownPercent(percent, decimals, lacking, some);
    QVERIFY2(std::abs(got - shown) < 1e-9, qPrintable(QString::number(got, 'g', 17)));
    QCOMPARE(QString::number(got, 'f', decimals), QString::number(shown, 'f', decimals));
}

// An outage stopped at its first cycle leaves no time away from connected:
// listed all the same, it keeps the figure below 100.
void TestHistory::availabilityBesideAnOutageIsNeverPerfect()
{
    const qint64 from = Start().toSecsSinceEpoch();
    HistoryRow r;
    r.startSec = from;
    r.cycles = r.answered = 20;
    r.msConnected = 60000;
    Outage o;
    o.startMs = from * 1000 + 3000;
    o.endMs = o.startMs;
    o.open = false;
    o.endedByStop = true;
    const ConnectionFigures f = ComputeConnectionFigures({r}, {o}, from, from + 60);
    QCOMPARE(*f.availabilityPercent, 100.0);
    QCOMPARE(f.outageCount, 1);
    QCOMPARE(*ShownAvailability(f, 2), 99.99);
    QCOMPARE(*ShownAvailability(ComputeConnectionFigures({r}, {}, from, from + 60), 2), 100.0);
    QCOMPARE(*ShownLoss(f, 2), 0.0);
}

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
