// quorvane-ostrelink --report: the eight figures as text and as JSON for a
// known store, the window's defaults, command-line errors, and a run of the
// program itself that shows no window, leaves the lock alone and creates
// nothing in the store.
#include "TestSupport.h"

#include "platform/InstanceLock.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/Adapters.h"
#include "viewer/RegTransfer.h"
#include "viewer/Report.h"

#include <QBuffer>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

using namespace qvol;

namespace {

// A fixed "today" handed to RunReport, so runs without dates cover 06.09.2014 whatever the real
// clock says; defaults() checks exactly that period.
const QDate kToday(2014, 9, 6);

// eth0 gets records on 05.09 and 06.09 and the quoted Cyrillic wlan0 name gets one on 06.09.
// All-time figures for eth0 are therefore 1200+5=1205 received, 30+2=32 sent,
// max(2345678,1000000)=2345678 receive speed and max(99000,250000)=250000 send speed.
void buildStore(const QString &hive)
{
    using namespace layout;
    test::WriteRecord(hive, QStringLiteral("05.09.2014"), QStringLiteral("eth0"),
                      {{kMaxInSpeed, 2345678}, {kMaxOutSpeed, 99000}, {kInData, 1200}, {kOutData, 30}});
    test::WriteRecord(hive, QStringLiteral("06.09.2014"), QStringLiteral("eth0"),
                      {{kMaxInSpeed, 1000000}, {kMaxOutSpeed, 250000}, {kInData, 5}, {kOutData, 2}});
    test::WriteRecord(hive, QStringLiteral("06.09.2014"), QStringLiteral("wlan0 \"дом\""),
                      {{kMaxInSpeed, 3000}, {kMaxOutSpeed, 2000}, {kInData, 7}, {kOutData, 1}});
}

// Everything the store holds, as an export of its root.
QByteArray storeDump(const QString &hive)
{
    // The export goes into an in-memory buffer, so comparing two dumps compares everything under
    // the root key without touching disk.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    RegFileWriter writer(&buffer);
    // An empty key path means the root, so every key and value of the store lands in the dump.
    ExportKey(hive, QString(), writer);
    // Finish is called before the bytes are taken, so the dump holds everything the writer
    // produces.
    writer.Finish();
    return buffer.data();
}

// One in-process run: the exit status plus stdout and stderr decoded from UTF-8.
struct Result {
    int status;
    QString out, err;
};

Result report(const QString &hive, const QStringList &args)
{
    QByteArray out, err;
    // The store path and kToday are passed in, so the report reads this test's hive and treats
    // 06.09.2014 as today.
    const int status = RunReport(args, hive, kToday, out, err);
    return {status, QString::fromUtf8(out), QString::fromUtf8(err)};
}

// Builds an entry for the fake adapter source; addressWords is the only field set besides the
// name.
AdapterEntry adapter(const QString &name, const QString &words)
{
    AdapterEntry e;
    e.name = name;
    e.addressWords = words;
    return e;
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // A fresh set of user directories per test, so every test starts with no store file.
        m_dirs = std::make_unique<test::ScopedUserDirs>();
        m_hive = m_dirs->hivePath();
        // Only these two adapters are present. The defaults rows show that eth0, marked "primary
        // dynamic", is the one chosen when nothing usable is stored.
        SetAdapterSource([] {
            return std::vector<AdapterEntry>{adapter(QStringLiteral("eth0"), QStringLiteral("primary dynamic ")),
                                             adapter(QStringLiteral("wlan0 \"дом\""), QStringLiteral("unknown "))};
        });
    }
    void cleanup()
    {
        // The adapter source is cleared before the directories go, leaving nothing installed for
        // the next test's init.
        SetAdapterSource({});
        m_dirs.reset();
    }

    void text()
    {
        buildStore(m_hive);
        const Result r = report(m_hive, {QStringLiteral("--report"), QStringLiteral("--adapter"),
                                         QStringLiteral("eth0"), QStringLiteral("--from"), QStringLiteral("05.09.2014"),
                                         QStringLiteral("--to"), QStringLiteral("05.09.2014")});
        // Only 05.09 is in the period, so the period lines show that day alone: 1200 received, 30
        // sent, 2345678 and 99000 as speeds. The all-time lines still sum both days.
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.out, QStringLiteral("Сетевой адаптер: eth0\n"
                                       "Всего получено данных: 1.20 Гб\n"
                                       "Всего отправлено данных: 32 Мб\n"
                                       "Максимальная скорость получения данных за всё время: 2.3 Мб/с\n"
                                       "Максимальная скорость отправки данных за всё время: 250 Кб/с\n"
                                       "Период: с 05.09.2014 по 05.09.2014 включительно\n"
                                       "Получено данных за период: 1.20 Гб\n"
                                       "Отправлено данных за период: 30 Мб\n"
                                       "Максимальная скорость получения за период: 2.3 Мб/с\n"
                                       "Максимальная скорость отправки за период: 99 Кб/с\n"));
    }

    void json()
    {
        buildStore(m_hive);
        const Result r =
            report(m_hive, {QStringLiteral("--report"), QStringLiteral("--json"),
                            QStringLiteral("--adapter=wlan0 \"дом\""), QStringLiteral("--from"),
                            QStringLiteral("07.09.2014"), QStringLiteral("--to"), QStringLiteral("07.09.2014")});
        QCOMPARE(r.status, 0);
        // The adapter's quotes come back escaped. Nothing is stored on 07.09, so every period
        // total is 0, while all_time holds the single 06.09 record: 7, 1, 3000, 2000.
        QCOMPARE(r.out, QStringLiteral("{\"adapter\": \"wlan0 \\\"дом\\\"\", \"all_time\": {\"received_mb\": 7, "
                                       "\"sent_mb\": 1, \"max_receive_bytes_per_second\": 3000, "
                                       "\"max_send_bytes_per_second\": 2000}, \"period\": {\"from\": \"07.09.2014\", "
                                       "\"to\": \"07.09.2014\", \"totals\": {\"received_mb\": 0, \"sent_mb\": 0, "
                                       "\"max_receive_bytes_per_second\": 0, \"max_send_bytes_per_second\": 0}}}\n"));
    }

    // Without --adapter: the stored choice when that adapter is present,
    // the default adapter when nothing (or an empty name) is stored, nothing
    // otherwise. Without
    // dates: today.
    void defaults_data()
    {
        // A QVariant is used so "not written" (invalid) and "written empty" (empty string) can be
        // told apart.
        QTest::addColumn<QVariant>("stored"); // invalid: no "CurrentAdapter"
        QTest::addColumn<QString>("adapter");
        // The stored name differs in letter case from the present adapter, yet the report prints
        // the present adapter's own spelling.
        QTest::newRow("stored") << QVariant(QStringLiteral("WLAN0 \"дом\"")) << QStringLiteral("wlan0 \"дом\"");
        QTest::newRow("nothing stored") << QVariant() << QStringLiteral("eth0");
        // An empty expected name: the stored adapter is not present, and the default is not used
        // in its place.
        QTest::newRow("stored, not present") << QVariant(QStringLiteral("usb0")) << QString();
        // Empty names no adapter: the program counts the default one.
        QTest::newRow("stored empty") << QVariant(QString()) << QStringLiteral("eth0");
    }
    void defaults()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, adapter);
        buildStore(m_hive);
        // An invalid variant leaves CurrentAdapter unwritten; every other row writes the string,
        // empty or not.
        if (stored.isValid()) {
            TRegistry reg(m_hive);
            reg.OpenKey(layout::kProductKey, true);
            reg.WriteString(layout::kCurrentAdapter, stored.toString());
            reg.CloseKey();
        }
        // The chosen adapter is checked both directly and in the JSON output, which must agree.
        QCOMPARE(ReportDefaultAdapter(m_hive), adapter);
        const Result r = report(m_hive, {QStringLiteral("--report"), QStringLiteral("--json")});
        QCOMPARE(r.status, 0);
        // No --from or --to, so both ends of the period are kToday.
        QVERIFY2(r.out.contains(QStringLiteral("\"from\": \"06.09.2014\", \"to\": \"06.09.2014\"")), qPrintable(r.out));
        QVERIFY2(
            r.out.startsWith(
                QStringLiteral("{\"adapter\": \"%1\"").arg(QString(adapter).replace(u'"', QStringLiteral("\\\"")))),
            qPrintable(r.out));
    }

    void commandLineErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--report"), QStringLiteral("--all")}
                                        << QStringLiteral("неизвестный параметр «--all»");
        // With two unknown options, only the first one met, "-x", is named.
        QTest::newRow("unknown options") << QStringList{QStringLiteral("--report"), QStringLiteral("-x"),
                                                        QStringLiteral("--all")}
                                         << QStringLiteral("неизвестный параметр «-x»");
        // For "--day=05.09.2014" only the part before '=' is quoted as the unknown option.
        QTest::newRow("unknown option with a value")
            << QStringList{QStringLiteral("--report"), QStringLiteral("--day=05.09.2014")}
            << QStringLiteral("неизвестный параметр «--day»");
        QTest::newRow("missing value at the end")
            << QStringList{QStringLiteral("--report"), QStringLiteral("--json"), QStringLiteral("--from")}
            << QStringLiteral("после параметра --from не указано значение");
        QTest::newRow("flag with a value") << QStringList{QStringLiteral("--report"), QStringLiteral("--json=yes")}
                                           << QStringLiteral("параметр --json указывается без значения");
        // Dates must have both leading zeros; a date that is otherwise valid is still refused and
        // quoted back.
        QTest::newRow("date without leading zeros")
            << QStringList{QStringLiteral("--report"), QStringLiteral("--from"), QStringLiteral("5.9.2014")}
            << QStringLiteral("«5.9.2014»");
        // A well-formed string naming a day the calendar lacks is refused the same way.
        QTest::newRow("no such day") << QStringList{QStringLiteral("--report"), QStringLiteral("--to"),
                                                    QStringLiteral("31.02.2014")}
                                     << QStringLiteral("«31.02.2014»");
        // For an ISO date the message is expected to name the dd.MM.yyyy form, here in its Russian
        // spelling.
        QTest::newRow("ISO date") << QStringList{QStringLiteral("--report"), QStringLiteral("--to"),
                                                 QStringLiteral("2014-09-05")}
                                  << QStringLiteral("дд.ММ.гггг");
        QTest::newRow("missing value") << QStringList{QStringLiteral("--report"), QStringLiteral("--adapter")}
                                       << QStringLiteral("после параметра --adapter не указано значение");
        // A second --from is refused even though both values are valid dates.
        QTest::newRow("twice") << QStringList{QStringLiteral("--report"), QStringLiteral("--from"),
                                              QStringLiteral("05.09.2014"), QStringLiteral("--from"),
                                              QStringLiteral("06.09.2014")}
                               << QStringLiteral("дважды");
        QTest::newRow("stray argument") << QStringList{QStringLiteral("--report"), QStringLiteral("eth0")}
                                        << QStringLiteral("«eth0»");
    }
    void commandLineErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Result r = report(m_hive, args);
        // Command-line errors exit with 2, distinct from the 1 of an unreadable store, and print
        // nothing on stdout.
        QCOMPARE(r.status, 2);
        QCOMPARE(r.out, QString());
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // The message also carries something containing "--report", such as the usage text.
        QVERIFY(r.err.contains(QStringLiteral("--report")));
        // Not the option parser's own English texts.
        for (const char *english : {"Unknown option", "Missing value", "Unexpected value"})
            QVERIFY2(!r.err.contains(QLatin1String(english)), qPrintable(r.err));
    }

    // Reading creates nothing: not the keys of the walk, not the file.
    void readOnly()
    {
        // On a store that does not exist yet, the report still succeeds and must not create the
        // hive file.
        QVERIFY(report(m_hive, {QStringLiteral("--report")}).status == 0);
        QVERIFY(!QFileInfo::exists(m_hive));

        buildStore(m_hive);
        // Snapshot taken after the store is built; a wide period and a named adapter make the
        // report read every record, and the dump must match afterwards.
        const QByteArray before = storeDump(m_hive);
        const Result r =
            report(m_hive, {QStringLiteral("--report"), QStringLiteral("--from"), QStringLiteral("01.01.2014"),
                            QStringLiteral("--to"), QStringLiteral("01.01.2015"), QStringLiteral("--adapter"),
                            QStringLiteral("eth0")});
        QCOMPARE(r.status, 0);
        QCOMPARE(storeDump(m_hive), before);
    }

    void unreadableValue()
    {
        buildStore(m_hive);
        // The kOutData value of the 05.09 eth0 record is overwritten with an integer. The report
        // must then exit with 1, print nothing on stdout, and name that value in stderr.
        TRegistry reg(m_hive);
        reg.OpenKey(layout::StatisticsRecordKey(QStringLiteral("05.09.2014"), QStringLiteral("eth0")), true);
        reg.WriteInteger(layout::kOutData, 3);
        reg.CloseKey();
        const Result r =
            report(m_hive, {QStringLiteral("--report"), QStringLiteral("--adapter"), QStringLiteral("eth0")});
        QCOMPARE(r.status, 1);
        QCOMPARE(r.out, QString());
        QVERIFY2(r.err.contains(layout::kOutData), qPrintable(r.err));
    }

    // The program itself, in a network namespace of its own, without a
    // display, while another instance holds the lock.
    void theProgram()
    {
        // A probe run of unshare; without the right to make a network namespace the test is
        // skipped rather than failed.
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
            QSKIP("needs a network namespace of its own (root)");
        buildStore(m_hive);
        const QByteArray before = storeDump(m_hive);
        // The lock must be free at the start, so the unlocked pass can prove the program did not
        // create it.
        QVERIFY(!QFileInfo::exists(InstanceLockPath()));
        for (const bool locked : {false, true}) {
            if (locked)
                QVERIFY(AcquireInstanceLock()); // "another instance" runs
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The display variables are removed, so the child has no display to open a window on.
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral("unshare"),
                    {QStringLiteral("-n"), QStringLiteral("--"),
                     test::BinaryDir() + QStringLiteral("/quorvane-ostrelink"), QStringLiteral("--report"),
                     QStringLiteral("--json"), QStringLiteral("--adapter"), QStringLiteral("eth0"),
                     QStringLiteral("--from"), QStringLiteral("01.01.2000")});
            // Waits up to 60 seconds; a child that hangs, for example waiting on the held lock,
            // fails here.
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 0);
            const QByteArray out = p.readAllStandardOutput();
            // The all-time figures for eth0 from buildStore: 1200+5 received and 30+2 sent.
            QVERIFY2(out.startsWith("{\"adapter\": \"eth0\", \"all_time\": {\"received_mb\": 1205, \"sent_mb\": 32"),
                     out.constData());
            QVERIFY2(out.contains("\"from\": \"01.01.2000\""), out.constData());
            // Only in the unlocked pass does the lock file's absence prove anything; in the locked
            // pass this test created it.
            if (!locked)
                QVERIFY(!QFileInfo::exists(InstanceLockPath()));
            QCOMPARE(storeDump(m_hive), before);
        }
        // A wrong command line: the message in Russian, status 2.
        QProcess p;
        // --from as the last argument has no value, so the child must exit with 2.
        p.start(QStringLiteral("unshare"),
                {QStringLiteral("-n"), QStringLiteral("--"), test::BinaryDir() + QStringLiteral("/quorvane-ostrelink"),
                 QStringLiteral("--report"), QStringLiteral("--from")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 2);
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Stderr starts with the program name, then the message, then the usage line.
        QVERIFY2(err.startsWith(QStringLiteral("quorvane-ostrelink: после параметра --from не указано значение\n"
                                               "Использование: ")),
                 qPrintable(err));
    }

private:
    // Created in init and destroyed in cleanup, so every test gets its own directories.
    std::unique_ptr<test::ScopedUserDirs> m_dirs;
    QString m_hive;
};

// A test main without a GUI application object.
QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
