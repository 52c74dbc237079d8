// The connection history of the whole program, offscreen, inside a network
// namespace whose only way out is a veth pair to a peer that answers pings,
// on an X server with a tray: echo requests dropped with nftables for 20 s
// make one outage of 17-23 s (it runs from the first cycle without an answer
// to the first with one, a cycle of three seconds and the time-out either
// side) in "--report --connection --json" and in the list of the window
// "Качество подключения", opened from the tray menu and read through the
// accessibility bus, and it ends at the second the event log says the
// connection came back; a SIGKILL during an outage leaves it
// ended at the last recorded cycle, by the stop, and the time the program
// was down counts as no data. The functions run in order.
#include "AtSpi.h"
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

#include <initializer_list>

using namespace qvol;
using test::Accessible;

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
    std::unique_ptr<test::AccessibilityBus> a11y;
    QTemporaryDir work;
    QProcess xvfb, trayer, program;
    QString display;
    QElapsedTimer running; // the current start's time
    qint64 ranMs = 0;      // the earlier starts' time

    bool StartProgram()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        a11y->AddTo(env);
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
    bool Xdo(const QStringList &args) { return test::X(display, QStringLiteral("xdotool"), args) == 0; }

    // Chooses an entry of the tray menu with the keys given; an error, or
    // empty.
    QString ChooseInTrayMenu(std::initializer_list<const char *> keys)
    {
        std::optional<QRect> icon;
        for (int i = 0; i < 100 && !icon; ++i) {
            icon = test::TrayIconWindow(display);
            if (!icon)
                QTest::qWait(100);
        }
        if (!icon)
            return QStringLiteral("the tray icon did not dock");
        const QPoint at = icon->center();
        if (!Xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}))
            return QStringLiteral("xdotool failed");
        QTest::qWait(250);
        Xdo({QStringLiteral("click"), QStringLiteral("3")});
        QTest::qWait(500);
        for (const char *key : keys)
            Xdo({QStringLiteral("key"), QString::fromLatin1(key)});
        return QString();
    }

    // Opens "Качество подключения" from the tray menu (the entry above
    // "Выход") and reads the row of its outage list that starts at `start`:
    // its four cells, or what the window shows when there is no such row.
    QStringList OutageRowInTheWindow(const QString &start)
    {
        const std::optional<Accessible> app = a11y->WaitForApplication(QStringLiteral("Quorvane Ostrelink"), 20000);
        if (!app)
            return {QStringLiteral("the program is not on the accessibility bus")};
        if (const QString error = ChooseInTrayMenu({"Up", "Up", "Return"}); !error.isEmpty())
            return {error};
        QStringList shown;
        for (int i = 0; i < 50; ++i) {
            for (const Accessible &w : a11y->ShowingWindows(*app, QStringLiteral("Качество подключения"))) {
                shown.clear();
                for (const Accessible &c : a11y->Descendants(w, 8))
                    shown << a11y->Name(c);
                // A row's cells follow each other: start, end, duration, kind.
                const qsizetype i = shown.indexOf(start);
                if (i >= 0 && i + 3 < shown.size())
                    return shown.mid(i, 4);
            }
            QTest::qWait(200);
        }
        return {QStringLiteral("no row starting at %1 in the window; it shows:").arg(start), shown.join(u'|')};
    }

    // Opens the main window from the tray menu (its first entry), then the
    // event log with the main window's button, and reads the log's text;
    // what went wrong when it cannot.
    QString EventLog()
    {
        const std::optional<Accessible> app = a11y->WaitForApplication(QStringLiteral("Quorvane Ostrelink"), 20000);
        if (!app)
            return QStringLiteral("the program is not on the accessibility bus");
        if (const QString error = ChooseInTrayMenu({"Down", "Return"}); !error.isEmpty())
            return error;
        const QString title = QStringLiteral("Журнал сетевых событий");
        std::optional<Accessible> button;
        for (int i = 0; i < 50 && !button; ++i) {
            button = a11y->Find(*app,
                                [&](const Accessible &c) { return a11y->Description(c) == title && a11y->Showing(c); });
            if (!button)
                QTest::qWait(200);
        }
        if (!button)
            return QStringLiteral("the main window's event log button is not shown");
        const QPoint at = a11y->Extents(*button).center();
        Xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        QTest::qWait(250);
        Xdo({QStringLiteral("click"), QStringLiteral("1")});
        for (int i = 0; i < 50; ++i) {
            for (const Accessible &w : a11y->ShowingWindows(*app, title))
                for (const Accessible &c : a11y->Descendants(w, 4))
                    if (const QString text = a11y->Text(c); !text.isEmpty())
                        return text;
            QTest::qWait(200);
        }
        return QStringLiteral("the event log did not open");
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
        if (const QString missing = test::MissingTool({"ip", "nft", "Xvfb", "trayer", "xdotool", "dbus-daemon"});
            !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/deps.sh test)").arg(missing)));
        if (!QFile::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher")))
            QSKIP("at-spi-bus-launcher is not installed (scripts/deps.sh test)");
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
        display = test::StartXvfb(xvfb);
        QVERIFY2(!display.isEmpty(), "Xvfb did not start");
        QString error;
        QVERIFY2(test::StartTrayer(trayer, display, &error), qPrintable(error));
        a11y = std::make_unique<test::AccessibilityBus>();
        QVERIFY2(a11y->Start(work.path(), display, &error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        if (peer)
            peer->DropEchoRequests(false);
        test::StopProcess(program);
        a11y.reset();
        test::StopProcess(trayer);
        test::StopProcess(xvfb);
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
        QVERIFY2(o["seconds"].toDouble() >= 17 && o["seconds"].toDouble() <= 23, qPrintable(QJsonDocument(r).toJson()));
        QCOMPARE(o["kind"].toString(), QStringLiteral("disconnected"));
        QCOMPARE(o["ended_by_stop"].toBool(), false);
        QVERIFY(r["availability_percent"].toDouble() < 100);
        QVERIFY(r["downtime_seconds"].toDouble() >= 17);

        // The same outage in the window's list: its start, an end, its
        // duration and its kind, as the window shows them.
        const QStringList row = OutageRowInTheWindow(o["start"].toString());
        QVERIFY2(row.size() == 4, qPrintable(row.join(u'|')));
        QCOMPARE(row[1], o["end"].toString());
        bool number = false;
        const int seconds = QString(row[2]).remove(QStringLiteral(" с")).toInt(&number);
        QVERIFY2(number && seconds >= 17 && seconds <= 23, qPrintable(row.join(u'|')));
        QCOMPARE(row[3], QStringLiteral("нет ответа"));

        // It ends when the event log says the connection came back: the
        // last such line, to the second.
        const QString log = EventLog();
        const QString back = QStringLiteral(" - Соединение с сетью Интернет установлено");
        const QStringList lines = log.split(u'\n').filter(back);
        QVERIFY2(lines.size() >= 2, qPrintable(log)); // at the start, and after the outage
        qInfo().noquote() << "outage" << o["start"].toString() << "-" << o["end"].toString() << o["seconds"].toDouble()
                          << "s; the event log:" << lines.last();
        QCOMPARE(lines.last().left(lines.last().indexOf(back)), o["end"].toString());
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
