// Export of the store's statistics to a registration-entries file and
// import back: the exact bytes of an export, the round trip, an import that
// is refused whole when it reaches outside the statistics, and an import
// that lands all at once or not at all.
#include "TestSupport.h"

#include "store/Layout.h"
#include "store/Registry.h"
#include "viewer/RegTransfer.h"
#include "viewer/StatisticsSummary.h"
#include "viewer/Texts.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QtTest>

using namespace qvol;

namespace {

// Checks that the store's statistics export to a registration-entries file and import back. An
// export is compared byte for byte with a stored file, and an exported file is imported again
// after the statistics are deleted. Files with faults, or with entries outside the statistics,
// must raise RegFileError and leave the store unchanged. Each test works in a fresh hive made by
// init and filled by buildStore or WriteRecord, then read back through figures, keyExists or dump.
// The last two tests call ApplyImport and RegistryTransaction directly to show that a failing
// write rolls back everything. kStats is the statistics key's full path, which every crafted file
// uses.
const QString kStats = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvane Group\\Quorvane Ostrelink\\Statistics");

// The store whose statistics export is tests/data/statistics-export.qvolstat;
// a setting beside them must stay out of the export.
void buildStore(const QString &hive)
{
    using namespace layout;
    // Fractional values and an adapter name with quotes and non-Latin letters make the exact-bytes
    // check cover non-integer numbers and a quoted, non-ASCII name.
    test::WriteRecord(hive, QStringLiteral("05.09.2014"), QStringLiteral("Подключение \"дом\""),
                      {{kInData, 2.9}, {kMaxInSpeed, 1000000.9}});
    // Two records share 01.10.2014, so one day key holds two adapters.
    test::WriteRecord(hive, QStringLiteral("01.10.2014"), QStringLiteral("wl_a"),
                      {{kMaxInSpeed, 2345678}, {kMaxOutSpeed, 99999}, {kInData, 1536}, {kOutData, 12}});
    test::WriteRecord(hive, QStringLiteral("01.10.2014"), QStringLiteral("wlb"),
                      {{kMaxInSpeed, 1000000}, {kMaxOutSpeed, 250000}, {kInData, 2}, {kOutData, 1}});
    // A record with no values adds a key to the export but no values.
    test::WriteRecord(hive, QStringLiteral("06.09.2014"), QStringLiteral("enp3s0"), {});
    TRegistry reg(hive);
    // Opening with true creates the product key if needed. The Host value written here is looked
    // for later, so the dump in rejectedFilesLeaveTheStoreAsItWas is known not to be empty.
    reg.OpenKey(kProductKey, true);
    reg.WriteString(kHost, QStringLiteral("8.8.4.4"));
    reg.CloseKey();
}

// Both totals for one adapter. The defaulted == lets QCOMPARE compare whole snapshots, and after
// the statistics are deleted a default Figures is what an adapter must yield.
struct Figures {
    StatTotals allTime, period;
    bool operator==(const Figures &) const = default;
};

Figures figures(const QString &hive, const QString &adapter)
{
    StatisticsSummary s(hive, StatisticsSummary::Keys::ReadOnly);
    // The period 01.09.2014 to 02.10.2014 spans every day these tests write from 05.09.2014 on, so
    // the period totals cover all of buildStore's records too.
    return {s.AllTime(adapter), s.Period(QStringLiteral("01.09.2014"), QStringLiteral("02.10.2014"), adapter)};
}

bool keyExists(const QString &hive, const QString &path)
{
    TRegistry reg(hive);
    return reg.KeyExists(path);
}

// What a file says after the valid record that every refused file starts
// with.
QByteArray statisticsFile(const QByteArray &tail)
{
    return "Windows Registry Editor Version 5.00\r\n\r\n[" + kStats.toUtf8() +
           "\\01.01.2014\\eth0]\r\n\"InData\"=hex:00,00,00,00,00,00,00,40\r\n\r\n" + tail;
}

} // namespace

class TestRegTransfer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Each test function and each data row gets its own ScopedUserDirs and hive path, so no
        // store contents carry over.
        m_dirs = std::make_unique<test::ScopedUserDirs>();
        m_hive = m_dirs->hivePath();
    }
    void cleanup() { m_dirs.reset(); }

    void exportMatchesTheExpectedFile()
    {
        buildStore(m_hive);
        const QByteArray expected =
            test::FileBytes(test::TestDataDir() + QStringLiteral("/statistics-export.qvolstat"));
        // Stops early when the reference file could not be read.
        QVERIFY(!expected.isEmpty());

        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        RegFileWriter writer(&buffer);
        TransferCounts counts;
        // The buffer is compared only after Finish has also succeeded.
        QVERIFY(ExportKey(m_hive, layout::kStatisticsKey, writer, &counts));
        QVERIFY(writer.Finish());
        QCOMPARE(buffer.data(), expected);
        // 8 keys fit the statistics key, its three day keys and four record keys. 10 values are 2
        // + 4 + 4 + 0 from the four records.
        QCOMPARE(counts.keys, 8);
        QCOMPARE(counts.values, 10);

        const QString file = m_dirs->root() + QStringLiteral("/Statistics1.qvolstat");
        // The file-writing path must produce the same bytes as the writer over a buffer.
        QVERIFY(ExportKeyToFile(m_hive, layout::kStatisticsKey, file));
        QCOMPARE(test::FileBytes(file), expected);
    }

    // A failed export leaves no file behind and an existing one as it was.
    void failedExportLeavesNoFile()
    {
        const QString existing = m_dirs->root() + QStringLiteral("/old.qvolstat");
        QVERIFY(test::WriteFileBytes(existing, "old contents"));
        // An empty hive has no statistics key, so the export returns false instead of throwing,
        // and the existing file must keep its contents.
        QVERIFY(!ExportKeyToFile(m_hive, layout::kStatisticsKey, existing)); // no statistics yet
        QCOMPARE(test::FileBytes(existing), QByteArray("old contents"));
        // The directory listing proves that no other file, of any name, was left beside it.
        QCOMPARE(QDir(m_dirs->root()).entryList(QDir::Files), QStringList{QStringLiteral("old.qvolstat")});

        buildStore(m_hive);
        // A path below a regular file cannot be created, so this export throws RegFileError
        // instead of returning false. The file it would sit under is still untouched.
        const QString underAFile = existing + QStringLiteral("/new.qvolstat");
        QVERIFY_THROWS_EXCEPTION(RegFileError, ExportKeyToFile(m_hive, layout::kStatisticsKey, underAFile));
        QCOMPARE(test::FileBytes(existing), QByteArray("old contents"));
    }

    // Export, delete the statistics, import: the same figures.
    void roundTrip()
    {
        buildStore(m_hive);
        // WL_A differs in case from the stored wl_a. Its figures, with InData 1536, show that
        // adapters are matched regardless of case.
        const QStringList adapters{QStringLiteral("wlb"), QStringLiteral("WL_A"), QStringLiteral("Подключение \"дом\""),
                                   QStringLiteral("enp3s0")};
        QList<Figures> before;
        for (const QString &a : adapters)
            before << figures(m_hive, a);
        QCOMPARE(before[1].allTime.InData, 1536);

        const QString file = m_dirs->root() + QStringLiteral("/round trip.qvolstat");
        QVERIFY(ExportKeyToFile(m_hive, layout::kStatisticsKey, file));
        TRegistry reg(m_hive);
        // Deleting the whole statistics key gives the first adapter default figures, so the import
        // below must restore everything.
        QVERIFY(reg.DeleteKey(layout::kStatisticsKey));
        QCOMPARE(figures(m_hive, adapters[0]), Figures());

        // The import restores the same 8 keys and 10 values that the export counted.
        const ImportPlan plan = PlanImportFile(file, ImportScope::Statistics);
        const TransferCounts counts = ApplyImport(m_hive, plan);
        QCOMPARE(counts.keys, 8);
        QCOMPARE(counts.values, 10);
        for (int i = 0; i < adapters.size(); ++i)
            QCOMPARE(figures(m_hive, adapters[i]), before[i]);
        // And the file once more, byte for byte.
        const QString again = m_dirs->root() + QStringLiteral("/again.qvolstat");
        QVERIFY(ExportKeyToFile(m_hive, layout::kStatisticsKey, again));
        // Byte equality of the second export shows the import restored everything the export
        // writes, in the same form.
        QCOMPARE(test::FileBytes(again), test::FileBytes(file));
    }

    // Days the file does not hold stay; the days it holds are replaced
    // value by value; names are matched without regard to letter case.
    void importMergesIntoTheStore()
    {
        using namespace layout;
        // The 02.01.2014 day is not in the file and keeps its InData of 9.
        test::WriteRecord(m_hive, QStringLiteral("02.01.2014"), QStringLiteral("eth0"), {{kInData, 9}});
        // The same record under another letter case. The import replaces InData 5 with 2 and keeps
        // OutData 7, giving all-time totals of {11, 7, 0, 0}.
        test::WriteRecord(m_hive, QStringLiteral("01.01.2014"), QStringLiteral("ETH0"), {{kInData, 5}, {kOutData, 7}});
        QBuffer file;
        // A REGEDIT4 header with bare newlines is accepted, as are a key path and value name
        // written in other letter cases.
        file.setData(QByteArray("REGEDIT4\n[hkey_local_machine\\software\\quorvane group\\quorvane ostrelink\\"
                                "STATISTICS\\01.01.2014\\eth0]\n\"indata\"=hex:00,00,00,00,00,00,00,40\n"));
        file.open(QIODevice::ReadOnly);
        ApplyImport(m_hive, PlanImport(&file, ImportScope::Statistics));

        StatisticsSummary s(m_hive, StatisticsSummary::Keys::ReadOnly);
        QCOMPARE(s.AllTime(QStringLiteral("eth0")), (StatTotals{9 + 2, 7, 0, 0}));
        TRegistry reg(m_hive);
        QVERIFY(reg.OpenKey(kProductKey, false));
        // Only Statistics sits under the product key and only two day keys sit under it, so the
        // upper-case STATISTICS path created no second key.
        QCOMPARE(reg.GetKeyNames(), QStringList{QStringLiteral("Statistics")});
        QVERIFY(reg.OpenKey(kStatisticsKey, false));
        QCOMPARE(reg.GetKeyNames(), (QStringList{QStringLiteral("01.01.2014"), QStringLiteral("02.01.2014")}));
    }

    // A statistics file that reaches outside the statistics, deletes, or
    // holds anything but the four numbers is refused whole: even its valid
    // record is not written.
    void refusedStatisticsFiles_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("planted"); // a key that must not exist afterwards
        const QByteArray s = kStats.toUtf8();
        // An empty planted value skips the extra key check.
        const QString none;
        // A key outside the product's keys altogether. The row also checks that the key named in
        // planted was not created.
        QTest::newRow("the Run key")
            << QByteArray("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
                          "\"QVOL\"=\"/tmp/evil\"\r\n")
            << 6 << QStringLiteral("вне раздела статистики") << layout::kRunKey;
        // The product key itself lies outside the statistics. The Host check at the end of the
        // test covers this row.
        QTest::newRow("the settings") << QByteArray("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvane Group\\Quorvane Ostrelink]"
                                                    "\r\n\"Host\"=\"203.0.113.7\"\r\n")
                                      << 6 << QStringLiteral("вне раздела статистики") << none;
        QTest::newRow("a rule") << QByteArray("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvane Group\\Quorvane Ostrelink\\"
                                              "Notifications\\r]\r\n")
                                << 6 << QStringLiteral("вне раздела статистики")
                                << layout::NotificationRuleKey(QStringLiteral("r"));
        // A matching prefix is not enough: a key whose name only starts with the statistics key's
        // name is outside too.
        QTest::newRow("a key named like the statistics")
            << QByteArray("[" + s + "X\\01.01.2014]\r\n") << 6 << QStringLiteral("вне раздела статистики")
            << layout::kStatisticsKey + QStringLiteral("X");
        QTest::newRow("another root") << QByteArray("[HKEY_CURRENT_USER\\Software\\x]\r\n") << 6
                                      << QStringLiteral("вне раздела статистики") << none;
        // Statistics keys go two levels down, day then adapter. A third level is refused.
        QTest::newRow("a key below a record")
            << QByteArray("[" + s + "\\01.01.2014\\eth0\\more]\r\n") << 6 << QStringLiteral("глубже") << none;
        // The [-...] form deletes a key, which a statistics import refuses.
        QTest::newRow("deleting a day") << QByteArray("[-" + s + "\\02.01.2014]\r\n") << 6
                                        << QStringLiteral("удалять ключи") << none;
        QTest::newRow("deleting a value") << QByteArray("[" + s + "\\02.01.2014\\eth0]\r\n\"OutData\"=-\r\n") << 7
                                          << QStringLiteral("удалять значения") << none;
        // Values are accepted only on record keys, not on a day key or on the statistics key
        // itself.
        QTest::newRow("a value of a day key")
            << QByteArray("[" + s + "\\02.01.2014]\r\n\"InData\"=hex:00,00,00,00,00,00,00,40\r\n") << 7
            << QStringLiteral("не является записью") << none;
        QTest::newRow("a value of the statistics key")
            << QByteArray("[" + s + "]\r\n\"InData\"=hex:00,00,00,00,00,00,00,40\r\n") << 7
            << QStringLiteral("не является записью") << none;
        QTest::newRow("another value name")
            << QByteArray("[" + s + "\\02.01.2014\\eth0]\r\n\"Evil\"=hex:00,00,00,00,00,00,00,40\r\n") << 7
            << QStringLiteral("не является значением статистики") << none;
        // Each of the four numbers must be hex data of exactly 8 bytes. A string, a dword or four
        // hex bytes are refused with the same message.
        QTest::newRow("a string") << QByteArray("[" + s + "\\02.01.2014\\eth0]\r\n\"InData\"=\"5\"\r\n") << 7
                                  << QStringLiteral("8 байт") << none;
        QTest::newRow("a dword") << QByteArray("[" + s + "\\02.01.2014\\eth0]\r\n\"InData\"=dword:00000005\r\n") << 7
                                 << QStringLiteral("8 байт") << none;
        QTest::newRow("four bytes") << QByteArray("[" + s + "\\02.01.2014\\eth0]\r\n\"InData\"=hex:00,00,00,40\r\n")
                                    << 7 << QStringLiteral("8 байт") << none;
        // These 8 bytes make a NaN, and the next row's make an infinity, as the row names say.
        // Only finite numbers pass.
        QTest::newRow("not a number")
            << QByteArray("[" + s + "\\02.01.2014\\eth0]\r\n\"MaxInSpeed\"=hex:00,00,00,00,00,00,f8,7f\r\n") << 7
            << QStringLiteral("конечным числом") << none;
        QTest::newRow("infinity") << QByteArray("[" + s +
                                                "\\02.01.2014\\eth0]\r\n\"OutData\"=hex:00,00,00,00,00,00,f0,7f\r\n")
                                  << 7 << QStringLiteral("конечным числом") << none;
        // A line that cannot be parsed is still reported with its line number.
        QTest::newRow("a malformed line") << QByteArray("[" + s + "\\02.01.2014\\eth0]\r\n\"InData\"=hex:00,zz\r\n")
                                          << 7 << QStringLiteral("байт") << none;
    }
    void refusedStatisticsFiles()
    {
        QFETCH(QByteArray, tail);
        QFETCH(int, line);
        QFETCH(QString, message);
        QFETCH(QString, planted);
        const QString file = m_dirs->root() + QStringLiteral("/hostile.qvolstat");
        QVERIFY(test::WriteFileBytes(file, statisticsFile(tail)));
        try {
            // The exception may come from planning or from applying. Either way, the checks below
            // require that nothing was written.
            ApplyImport(m_hive, PlanImportFile(file, ImportScope::Statistics));
            QFAIL("the file was imported");
        } catch (const RegFileError &e) {
            QCOMPARE(e.line(), line);
            // The full message is printed when the expected phrase is missing.
            QVERIFY2(RegFileErrorMessage(e).contains(message), qPrintable(RegFileErrorMessage(e)));
        }
        // The valid record on 01.01.2014 that starts every file must not exist, so the refusal
        // covers the whole file.
        QVERIFY(!keyExists(m_hive, layout::StatisticsRecordKey(QStringLiteral("01.01.2014"), QStringLiteral("eth0"))));
        if (!planted.isEmpty())
            QVERIFY(!keyExists(m_hive, planted));
        TRegistry reg(m_hive);
        // Either the product key is absent or it holds no Host value.
        QVERIFY(!reg.OpenKey(layout::kProductKey, false) || !reg.ValueExists(layout::kHost));
    }

    // Whatever is wrong with a file, and wherever in it, the store stays
    // exactly as it was: every key and value, in both import scopes, also
    // when the fault comes after valid entries, deletions among them.
    void rejectedFilesLeaveTheStoreAsItWas_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("wholeStore");
        const QByteArray s = kStats.toUtf8();
        const QByteArray product = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvane Group\\Quorvane Ostrelink";
        const QByteArray v5 = "Windows Registry Editor Version 5.00\r\n\r\n";
        // The valid part writes a record, deletes the Notifications key and deletes Host. A fault
        // after it must therefore also undo deletions in whole-store scope.
        const QByteArray valid = "[" + s + "\\01.10.2014\\wl_a]\r\n\"InData\"=hex:00,00,00,00,00,00,00,00\r\n" + "[-" +
                                 product + "\\Notifications]\r\n[" + product + "]\r\n\"Host\"=-\r\n";
        // Re-encodes text as UTF-16 after a two-byte FF FE mark, copying the QString's code units
        // as they sit in memory.
        auto utf16 = [](const QByteArray &text) {
            const QString t = QString::fromUtf8(text);
            return QByteArray("\xff\xfe", 2) + QByteArray(reinterpret_cast<const char *>(t.utf16()), t.size() * 2);
        };
        // Every row is added twice, once per import scope.
        for (bool whole : {false, true}) {
            const char *scope = whole ? "whole store" : "statistics";
            QTest::addRow("%s: empty", scope) << QByteArray() << whole;
            QTest::addRow("%s: no header", scope) << QByteArray("[" + s + "]\r\n") << whole;
            QTest::addRow("%s: a malformed line at the end", scope)
                << QByteArray(v5 + valid + "\"x\"=hex:0g\r\n") << whole;
            QTest::addRow("%s: an unclosed key", scope)
                << QByteArray(v5 + valid + "[" + s + "\\02.10.2014\r\n") << whole;
            QTest::addRow("%s: a string left open", scope) << QByteArray(v5 + valid + "\"x\"=\"open\r\n") << whole;
            QTest::addRow("%s: a continuation that never ends", scope)
                << QByteArray(v5 + valid + "\"x\"=hex:00,\\\r\n") << whole;
            // Nine hex digits, one more than a dword holds.
            QTest::addRow("%s: a dword too long", scope)
                << QByteArray(v5 + valid + "\"x\"=dword:000000001\r\n") << whole;
            QTest::addRow("%s: a NUL in a type", scope)
                << QByteArray(v5 + valid + "\"x\"=dw" + QByteArray(1, '\0') + "ord:00000001\r\n") << whole;
            // One extra byte leaves an odd byte count, cutting the last UTF-16 code unit in half.
            QTest::addRow("%s: UTF-16 cut in a character", scope) << QByteArray(utf16(v5 + valid) + "[") << whole;
            // replace turns the 3000 letters into 1000 "00," groups, so with the final 00 the
            // value has 1001 bytes. That is over the 512-byte limit the test sets.
            QTest::addRow("%s: a value over the limit", scope)
                << QByteArray(v5 + valid + "\"x\"=hex:" + QByteArray(3000, 'a').replace("aaa", "00,") + "00\r\n")
                << whole;
            // A key line whose brackets hold a single unpaired high surrogate.
            QTest::addRow("%s: a lone surrogate", scope)
                << QByteArray(utf16(v5 + valid) + QByteArray("[\0\x00\xd8]\0\r\0\n\0", 10)) << whole;
        }
    }
    void rejectedFilesLeaveTheStoreAsItWas()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, wholeStore);
        buildStore(m_hive);
        // An extra day and a notification rule give the faulty files data to overwrite or delete.
        test::WriteRecord(m_hive, QStringLiteral("02.10.2014"), QStringLiteral("wl_a"), {{layout::kOutData, 3}});
        {
            TRegistry reg(m_hive);
            reg.OpenKey(layout::NotificationRuleKey(QStringLiteral("r")), true);
            reg.WriteInteger(layout::kRuleDataCount, 5);
            reg.CloseKey();
        }
        // Everything the store holds, as an export of all of it.
        auto dump = [&] {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            RegFileWriter writer(&buffer);
            TransferCounts counts;
            // A failed export yields an empty string, which the check on before would catch.
            if (!ExportKey(m_hive, QStringLiteral("SOFTWARE"), writer, &counts) || !writer.Finish())
                return QString();
            const QByteArray bytes = buffer.data().mid(2); // after the byte-order mark
            // Decoding as UTF-16 turns the dump into text that can be searched and compared as a
            // whole.
            return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
        };
        const QString before = dump();
        // \\r] ends the rule key's line. Finding it and Host shows the dump reaches the settings
        // and the rules, not just the statistics.
        QVERIFY2(before.contains(QStringLiteral("\"Host\"=\"8.8.4.4\"")) && before.contains(QStringLiteral("\\r]")),
                 qPrintable(before));

        RegFileLimits limits;
        // A small limit lets the 1001-byte value row be refused without a huge file.
        limits.maxValueBytes = 512;
        QBuffer file;
        file.setData(bytes);
        file.open(QIODevice::ReadOnly);
        try {
            ApplyImport(m_hive,
                        PlanImport(&file, wholeStore ? ImportScope::WholeStore : ImportScope::Statistics, limits));
            QFAIL("the file was imported");
        } catch (const RegFileError &e) {
            // Any refusal must carry a readable text.
            QVERIFY(!RegFileErrorText(e).isEmpty());
        }
        // Every key and value under SOFTWARE must match what was there before the import.
        QCOMPARE(dump(), before);
    }

    // A write that fails half-way leaves nothing of the import behind, and
    // the store goes on working.
    void importIsOneTransaction()
    {
        // The only existing record has InData 1 on 01.01.2014.
        test::WriteRecord(m_hive, QStringLiteral("01.01.2014"), QStringLiteral("eth0"), {{layout::kInData, 1}});
        ImportPlan plan;
        RegEntry key;
        key.root = QStringLiteral("HKEY_LOCAL_MACHINE");
        key.path = layout::StatisticsRecordKey(QStringLiteral("02.01.2014"), QStringLiteral("eth0"));
        RegEntry value = key;
        value.kind = RegEntry::Kind::Value;
        value.value = RawValue{layout::kInData, REG_BINARY, QByteArray(8, '\0')};
        RegEntry deletion = key;
        deletion.kind = RegEntry::Kind::DeleteKey;
        // Deleting day 01.01.2014 removes the only earlier record, so the all-time InData shows
        // whether this deletion survived.
        deletion.path = layout::DayKey(QStringLiteral("01.01.2014"));
        RegEntry broken = key;
        broken.kind = RegEntry::Kind::Value;
        broken.value = RawValue{QStringLiteral("d"), REG_DWORD, QByteArray(3, '\0')}; // the store refuses it
        // The order is: create the key, write InData, delete the day, reopen the key, then the
        // refused value. So the failure comes after a write and a deletion have already gone
        // through.
        plan.entries = {key, value, deletion, key, broken};
        QVERIFY_THROWS_EXCEPTION(RegistryError, ApplyImport(m_hive, plan));

        // Neither the new key nor the deletion survives, so InData stays 1.
        QVERIFY(!keyExists(m_hive, key.path));
        StatisticsSummary s(m_hive, StatisticsSummary::Keys::ReadOnly);
        QCOMPARE(s.AllTime(QStringLiteral("eth0")).InData, 1);
        // Without the broken entry the same plan goes through. The day with InData 1 is gone and
        // the new record holds 0, which the existing summary s reports.
        plan.entries.pop_back();
        ApplyImport(m_hive, plan);
        QVERIFY(keyExists(m_hive, key.path));
        QCOMPARE(s.AllTime(QStringLiteral("eth0")).InData, 0);
    }

    // The store's transaction: handles inside it commit nothing on their
    // own; it ends all together.
    void storeTransaction()
    {
        const QString a = QStringLiteral("SOFTWARE\\T\\A"), b = QStringLiteral("SOFTWARE\\T\\B");
        {
            // While t exists, writes from any handle on this hive belong to it.
            RegistryTransaction t(m_hive);
            TRegistry reg(m_hive);
            reg.OpenKey(a, true);
            reg.WriteInteger(QStringLiteral("v"), 1);
            reg.CloseKey();
            TRegistry other(m_hive);
            other.OpenKey(b, true);
            other.CloseKey();
            // A key created and then deleted inside the same transaction.
            QVERIFY(other.DeleteKey(b));
            QVERIFY_THROWS_EXCEPTION(RegistryError, RegistryTransaction{m_hive}); // one at a time
        }                                                                         // rolled back
        // Leaving the scope without Commit discards the write to a.
        QVERIFY(!keyExists(m_hive, a));
        {
            RegistryTransaction t(m_hive);
            TRegistry reg(m_hive);
            reg.OpenKey(a, true);
            reg.WriteInteger(QStringLiteral("v"), 2);
            reg.CloseKey();
            reg.OpenKey(b, true);
            reg.CloseKey();
            QVERIFY(reg.DeleteKey(b));
            // Commit makes the write of 2 and the create-then-delete of b take effect together.
            t.Commit();
        }
        TRegistry reg(m_hive);
        QVERIFY(reg.OpenKey(a, false));
        QCOMPARE(reg.ReadInteger(QStringLiteral("v")), 2);
        // b was created and deleted inside the committed transaction, so it does not exist.
        QVERIFY(!keyExists(m_hive, b));
        // The handles write on their own again afterwards.
        reg.WriteInteger(QStringLiteral("v"), 3);
        reg.CloseKey();
        QVERIFY(reg.OpenKey(a, false));
        QCOMPARE(reg.ReadInteger(QStringLiteral("v")), 3);
    }

private:
    // Recreated by init for each test. m_hive is the hive path inside it.
    std::unique_ptr<test::ScopedUserDirs> m_dirs;
    QString m_hive;
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestRegTransfer)
#include "tst_regtransfer.moc"
