// The connection history of the whole program, offscreen, inside a network
// namespace whose only way out is a veth pair to a peer that answers pings:
// echo requests dropped with nftables for 20 s make one outage of 18-24 s in
// "--report --connection --json"; a SIGKILL during an outage leaves it ended
// at the last recorded cycle, by the stop, and the time the program was down
// counts as no data. The functions run in order.
#include "NetFixture.h"
#include "RegTool.h"
#include "TestSupport.h"
#include "XSession.h"

#include "BuildSettings.h"
#include "store/Layout.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace qvol;

namespace {

constexpr int kSubnet = 53;
QString g_isolationError = QStringLiteral("needs root for network namespaces");
bool g_isolated = false;

QByteArray PeerAddress()
{
    return QStringLiteral("10.201.%1.2").arg(kSubnet).toLatin1();
}

} // namespace

class TestNetHistory : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<test::ScopedUserDirs> dirs;
    std::unique_ptr<test::PeerNamespace> peer;
    QTemporaryDir work;
    QProcess program;
    QElapsedTimer running; // the current start's time
    qint64 ranMs = 0;      // the earlier starts' time

    bool StartProgram()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.setStandardOutputFile(work.filePath(QStringLiteral("program.log")), QIODevice::Append);
        test::EndWithTest(program);
        program.start(test::BinaryDir() + QStringLiteral("/quorvane-ostrelink"), {});
        running.start();
        return program.waitForStarted(5000);
    }
    void KillProgram()
    {
        program.kill();
        program.waitForFinished(5000);
        ranMs += running.elapsed();
    }

    // The report of today (and yesterday, for a run across midnight).
    QJsonObject Report()
    {
        QProcess report;
        const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
        const QString yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("dd.MM.yyyy"));
        report.start(test::BinaryDir() + QStringLiteral("/quorvane-ostrelink"),
                     {QStringLiteral("--report"), QStringLiteral("--connection"), QStringLiteral("--from"), yesterday,
                      QStringLiteral("--to"), today, QStringLiteral("--json")});
        if (!report.waitForFinished(10000) || report.exitCode() != 0)
            return {};
        return QJsonDocument::fromJson(report.readAllStandardOutput()).object();
    }
    // Polls the report until pred holds (at most ms); the last report.
    QJsonObject WaitForReport(const std::function<bool(const QJsonObject &)> &pred, int ms)
    {
        QElapsedTimer t;
        t.start();
        QJsonObject r;
        do {
            r = Report();
            if (pred(r))
                return r;
            QTest::qWait(1000);
        } while (t.elapsed() < ms);
        return r;
    }
    QString Log() const
    {
        QFile f(work.filePath(QStringLiteral("program.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(4000)) : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!g_isolated)
            QSKIP(qPrintable(g_isolationError));
        if (const QString missing = test::MissingTool({"ip", "nft"}); !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/deps.sh test)").arg(missing)));
        QVERIFY2(!test::RegTool().isEmpty(), "qvol-reg is not built");
        QVERIFY(work.isValid());
        dirs = std::make_unique<test::ScopedUserDirs>();
        peer = std::make_unique<test::PeerNamespace>(kSubnet);
        QByteArray log;
        QVERIFY2(peer->Create(&log), log.constData());
        QVERIFY(test::RegAdd(layout::kProductKey, layout::kHost, QStringLiteral("REG_SZ"),
                             QString::fromLatin1(PeerAddress())));
        QVERIFY(
            test::RegAdd(layout::kProductKey, layout::kTimeout, QStringLiteral("REG_DWORD"), QStringLiteral("300")));
        QVERIFY(
            test::RegAdd(layout::kProductKey, layout::kCurrentAdapter, QStringLiteral("REG_SZ"), peer->localLink()));
        for (const QString &flag : {layout::kFirstStart, layout::kFirstStartEx})
            QVERIFY(test::RegAdd(layout::kProductKey, flag, QStringLiteral("REG_DWORD"), QStringLiteral("1")));
    }

    void cleanupTestCase()
    {
        if (peer)
            peer->DropEchoRequests(false);
        test::StopProcess(program);
    }

    void droppedEchoesMakeOneOutage()
    {
        QVERIFY(StartProgram());
        QTest::qWait(8000); // connected for a few cycles
        QVERIFY(peer->DropEchoRequests(true));
        QElapsedTimer dropped;
        dropped.start();
        // The start reaches the file at once.
        const QJsonObject open =
            WaitForReport([](const QJsonObject &r) { return r["outages"].toArray().size() == 1; }, 15000);
        QVERIFY2(open["outages"].toArray().size() == 1, qPrintable(Log()));
        QCOMPARE(open["outages"].toArray()[0].toObject()["open"].toBool(), true);
        QTest::qWait(int(std::max<qint64>(0, 20000 - dropped.elapsed())));
        QVERIFY(peer->DropEchoRequests(false));
        // The end comes with the next minute's commit.
        const QJsonObject r = WaitForReport(
            [](const QJsonObject &r) {
                const QJsonArray o = r["outages"].toArray();
                return o.size() == 1 && !o[0].toObject()["open"].toBool();
            },
            75000);
        const QJsonArray outages = r["outages"].toArray();
        QVERIFY2(outages.size() == 1, qPrintable(QJsonDocument(r).toJson()));
        const QJsonObject o = outages[0].toObject();
        QVERIFY2(o["seconds"].toDouble() >= 18 && o["seconds"].toDouble() <= 24, qPrintable(QJsonDocument(r).toJson()));
        QCOMPARE(o["kind"].toString(), QStringLiteral("disconnected"));
        QCOMPARE(o["ended_by_stop"].toBool(), false);
        QVERIFY(r["availability_percent"].toDouble() < 100);
        QVERIFY(r["downtime_seconds"].toDouble() >= 18);
    }

    void killDuringOutageEndsItAtTheLastRecordedCycle()
    {
        QVERIFY(program.state() == QProcess::Running);
        QVERIFY(peer->DropEchoRequests(true));
        const QJsonObject open = WaitForReport(
            [](const QJsonObject &r) {
                const QJsonArray o = r["outages"].toArray();
                return o.size() == 2 && o[0].toObject()["open"].toBool();
            },
            15000);
        QVERIFY2(open["outages"].toArray().size() == 2, qPrintable(QJsonDocument(open).toJson()));
        QTest::qWait(6000);
        const QDateTime killedAt = QDateTime::currentDateTime();
        KillProgram();
        QTest::qWait(15000); // down: no data
        QVERIFY(peer->DropEchoRequests(false));
        QVERIFY(StartProgram());
        // The next start ends it, at the last cycle that reached the file.
        const QJsonObject r = WaitForReport(
            [](const QJsonObject &r) {
                const QJsonArray o = r["outages"].toArray();
                return o.size() == 2 && !o[0].toObject()["open"].toBool();
            },
            15000);
        const QJsonArray outages = r["outages"].toArray();
        QVERIFY2(outages.size() == 2, qPrintable(QJsonDocument(r).toJson()));
        const QJsonObject o = outages[0].toObject();
        QCOMPARE(o["ended_by_stop"].toBool(), true);
        const QDateTime end = QDateTime::fromString(o["end"].toString(), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        QVERIFY2(end.isValid() && end <= killedAt, qPrintable(QJsonDocument(r).toJson()));
        QVERIFY(o["seconds"].toDouble() >= 0 && o["seconds"].toDouble() <= 10);
        // Another minute: the new run's rows are stored, and the time with
        // data never covers the time the program was down.
        QTest::qWait(65000);
        const QJsonObject later = Report();
        ranMs += running.elapsed();
        running.restart();
        QVERIFY2(later["data_seconds"].toDouble() > 60, qPrintable(QJsonDocument(later).toJson()));
        QVERIFY2(later["data_seconds"].toDouble() <= ranMs / 1000.0, qPrintable(QJsonDocument(later).toJson()));
        test::StopProcess(program);
    }
};

int main(int argc, char **argv)
{
    static QTemporaryDir netDir;
    if (test::IsRoot() && netDir.isValid()) {
        const QByteArray hosts = "127.0.0.1 localhost\n" + PeerAddress() + ' ' + QByteArray(build::kNameHost) + '\n';
        g_isolated = test::EnterPrivateNetwork(netDir.path(), hosts, "nameserver 127.0.0.1\n", &g_isolationError);
    }
    QCoreApplication app(argc, argv);
    TestNetHistory tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_net_history.moc"
