// The one reader of the product settings: every setting absent, stored with
// its type, with another type and outside its range; what is logged, and a
// store that cannot be opened.
#include "TestSupport.h"

#include "store/Layout.h"
#include "store/Registry.h"
#include "store/Settings.h"

#include <QDir>
#include <QtEndian>
#include <QtTest>

using namespace qvol;

namespace {

QByteArray Dword(qint32 v)
{
    QByteArray d(4, '\0');
    qToLittleEndian(v, d.data());
    return d;
}

void Plant(const QString &name, quint32 type, const QByteArray &data)
{
    TRegistry reg;
    reg.OpenKey(layout::kProductKey, true);
    if (type == REG_NONE)
        reg.DeleteValue(name);
    else
        reg.WriteRaw(name, type, data);
    reg.CloseKey();
}

// The value of one setting as read, as a QVariant of its type.
struct Read {
    QVariant value;
    QVariant stored; // invalid: nullopt
    QString unreadable;
    QString outOfRange;
};
template <typename T> Read From(const SettingValue<T> &v)
{
    return Read{QVariant::fromValue(v.value), v.stored ? QVariant::fromValue(*v.stored) : QVariant(), v.unreadable,
                v.outOfRange};
}
Read Pick(const ProductSettings &s, const QString &name)
{
    if (name == layout::kHost)
        return From(s.host);
    if (name == layout::kTimeout)
        return From(s.timeout);
    if (name == layout::kSounds)
        return From(s.sounds);
    return From(s.currentAdapter);
}

} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everySetting_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("type"); // REG_NONE: absent
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QVariant>("value");  // what the program uses
        QTest::addColumn<QVariant>("stored"); // invalid: nothing of the setting's type
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<bool>("outOfRange");

        const QByteArray text = RegStringData(QStringLiteral("3000"));
        const QByteArray three(3, '\x01');
        const QVariant none;

        const QString host = layout::kHost;
        const QVariant defHost = QStringLiteral("8.8.8.8");
        QTest::newRow("Host absent") << host << quint32(REG_NONE) << QByteArray() << defHost << none << false << false;
        QTest::newRow("Host string") << host << quint32(REG_SZ) << RegStringData(QStringLiteral("10.1.2.3"))
                                     << QVariant(QStringLiteral("10.1.2.3")) << QVariant(QStringLiteral("10.1.2.3"))
                                     << false << false;
        QTest::newRow("Host dword") << host << quint32(REG_DWORD) << Dword(7) << defHost << none << true << false;
        QTest::newRow("Host binary") << host << quint32(REG_BINARY) << three << defHost << none << true << false;

        const QString timeout = layout::kTimeout;
        const QVariant defTimeout = qint32(1024);
        QTest::newRow("Timeout absent") << timeout << quint32(REG_NONE) << QByteArray() << defTimeout << none << false
                                        << false;
        QTest::newRow("Timeout 2000") << timeout << quint32(REG_DWORD) << Dword(2000) << QVariant(qint32(2000))
                                      << QVariant(qint32(2000)) << false << false;
        QTest::newRow("Timeout 1, the lowest") << timeout << quint32(REG_DWORD) << Dword(1) << QVariant(qint32(1))
                                               << QVariant(qint32(1)) << false << false;
        QTest::newRow("Timeout 9999, the highest")
            << timeout << quint32(REG_DWORD) << Dword(9999) << QVariant(qint32(9999)) << QVariant(qint32(9999)) << false
            << false;
        QTest::newRow("Timeout string") << timeout << quint32(REG_SZ) << text << defTimeout << none << true << false;
        QTest::newRow("Timeout 3 bytes") << timeout << quint32(REG_BINARY) << three << defTimeout << none << true
                                         << false;
        QTest::newRow("Timeout 0") << timeout << quint32(REG_DWORD) << Dword(0) << defTimeout << QVariant(qint32(0))
                                   << false << true;
        QTest::newRow("Timeout 10000") << timeout << quint32(REG_DWORD) << Dword(10000) << defTimeout
                                       << QVariant(qint32(10000)) << false << true;
        QTest::newRow("Timeout 0xFFFFFFFF")
            << timeout << quint32(REG_DWORD) << Dword(-1) << defTimeout << QVariant(qint32(-1)) << false << true;

        const QString sounds = layout::kSounds;
        QTest::newRow("Sounds absent") << sounds << quint32(REG_NONE) << QByteArray() << QVariant(false) << none
                                       << false << false;
        QTest::newRow("Sounds 1") << sounds << quint32(REG_DWORD) << Dword(1) << QVariant(true) << QVariant(true)
                                  << false << false;
        QTest::newRow("Sounds 0") << sounds << quint32(REG_DWORD) << Dword(0) << QVariant(false) << QVariant(false)
                                  << false << false;
        QTest::newRow("Sounds 5, any non-zero")
            << sounds << quint32(REG_DWORD) << Dword(5) << QVariant(true) << QVariant(true) << false << false;
        QTest::newRow("Sounds string") << sounds << quint32(REG_SZ) << text << QVariant(false) << none << true << false;

        const QString adapter = layout::kCurrentAdapter;
        const QVariant noAdapter = QString();
        QTest::newRow("CurrentAdapter absent")
            << adapter << quint32(REG_NONE) << QByteArray() << noAdapter << none << false << false;
        QTest::newRow("CurrentAdapter string")
            << adapter << quint32(REG_SZ) << RegStringData(QStringLiteral("wlan0")) << QVariant(QStringLiteral("wlan0"))
            << QVariant(QStringLiteral("wlan0")) << false << false;
        QTest::newRow("CurrentAdapter dword")
            << adapter << quint32(REG_DWORD) << Dword(3) << noAdapter << none << true << false;
    }
    void everySetting()
    {
        QFETCH(QString, name);
        QFETCH(quint32, type);
        QFETCH(QByteArray, data);
        QFETCH(QVariant, value);
        QFETCH(QVariant, stored);
        QFETCH(bool, unreadable);
        QFETCH(bool, outOfRange);
        test::ScopedUserDirs dirs;
        // The other settings hold good values of their own, which a bad
        // neighbour must not disturb.
        Plant(layout::kHost, REG_SZ, RegStringData(QStringLiteral("192.0.2.1")));
        Plant(layout::kTimeout, REG_DWORD, Dword(1500));
        Plant(layout::kSounds, REG_DWORD, Dword(1));
        Plant(layout::kCurrentAdapter, REG_SZ, RegStringData(QStringLiteral("eth9")));
        Plant(name, type, data);

        const ProductSettings s = ReadProductSettings();
        const Read r = Pick(s, name);
        QCOMPARE(r.value, value);
        QCOMPARE(r.stored, stored);
        QCOMPARE(!r.unreadable.isEmpty(), unreadable);
        if (unreadable)
            QVERIFY2(r.unreadable.contains(name), qPrintable(r.unreadable));
        QCOMPARE(!r.outOfRange.isEmpty(), outOfRange);
        QCOMPARE(s.Unreadable().size(), unreadable ? 1 : 0);
        QVERIFY(s.storeError.isEmpty());

        if (name != layout::kHost)
            QCOMPARE(s.host.value, QStringLiteral("192.0.2.1"));
        if (name != layout::kTimeout)
            QCOMPARE(s.timeout.value, 1500);
        if (name != layout::kSounds)
            QVERIFY(s.sounds.value);
        if (name != layout::kCurrentAdapter)
            QCOMPARE(s.currentAdapter.value, QStringLiteral("eth9"));
    }

    void emptyStoreGivesDefaultsAndMakesTheKey()
    {
        test::ScopedUserDirs dirs;
        const ProductSettings s = ReadProductSettings();
        QCOMPARE(s.host.value, setting::kHost.defaultValue);
        QCOMPARE(s.timeout.value, setting::kTimeout.defaultValue);
        QVERIFY(!s.sounds.value);
        QVERIFY(s.currentAdapter.value.isEmpty());
        QVERIFY(s.Unreadable().isEmpty());
        TRegistry reg;
        QVERIFY(reg.KeyExists(layout::kProductKey));
    }

    // A folder where the store file should be: nothing can be opened, every
    // setting has its default and the reason is told.
    void storeThatCannotBeOpened()
    {
        test::ScopedUserDirs dirs;
        QVERIFY(QDir().mkpath(TRegistry::DefaultHivePath()));
        ProductSettings s;
        try {
            s = ReadProductSettings();
        } catch (...) {
            QFAIL("the reader threw");
        }
        QVERIFY(!s.storeError.isEmpty());
        QCOMPARE(s.Unreadable(), QStringList{s.storeError});
        QCOMPARE(s.host.value, setting::kHost.defaultValue);
        QCOMPARE(s.timeout.value, setting::kTimeout.defaultValue);
        QVERIFY(!s.sounds.value);
        QVERIFY(s.currentAdapter.value.isEmpty());
    }

    // The probe polls the settings every cycle and reads them only when the
    // store changed: an edit by this thread or by another (the settings
    // dialog) is used from the next read on, and a store that could not be
    // opened is tried again at every read.
    void polledReaderSeesEveryEdit_data()
    {
        QTest::addColumn<bool>("otherThread");
        QTest::newRow("this thread") << false;
        QTest::newRow("another thread") << true;
    }
    void polledReaderSeesEveryEdit()
    {
        QFETCH(bool, otherThread);
        test::ScopedUserDirs dirs;
        PolledProductSettings polled;
        for (int i = 0; i < 3; ++i)
            QCOMPARE(polled.Read().timeout.value, setting::kTimeout.defaultValue);
        for (qint32 timeout : {1500, 2500}) {
            const auto edit = [timeout] { Plant(layout::kTimeout, REG_DWORD, Dword(timeout)); };
            if (otherThread)
                QCOMPARE(test::RunOnThread(edit), QString());
            else
                edit();
            QCOMPARE(polled.Read().timeout.value, timeout);
            QCOMPARE(polled.Read().timeout.value, timeout);
        }
    }
    void polledReaderRetriesAStoreThatFailed()
    {
        test::ScopedUserDirs dirs;
        const QString hive = TRegistry::DefaultHivePath();
        QVERIFY(QDir().mkpath(hive));
        PolledProductSettings polled;
        QVERIFY(!polled.Read().storeError.isEmpty());
        QVERIFY(!polled.Read().storeError.isEmpty());
        QVERIFY(QDir(hive).removeRecursively());
        const ProductSettings s = polled.Read();
        QVERIFY2(s.storeError.isEmpty(), qPrintable(s.storeError));
        Plant(layout::kHost, REG_SZ, RegStringData(QStringLiteral("192.0.2.7")));
        QCOMPARE(polled.Read().host.value, QStringLiteral("192.0.2.7"));
    }

    // A reader that runs every few seconds logs a problem when it appears
    // or changes, not at every read; one fixed and broken again is logged
    // again.
    void logOncePerProblem()
    {
        test::ScopedUserDirs dirs;
        test::CapturedLog log;
        SettingsLog reader(QStringLiteral("probe"));
        const auto readTimes = [&](int n) {
            for (int i = 0; i < n; ++i)
                reader.Report(ReadProductSettings());
            return log.Take().filter(QStringLiteral("Timeout"));
        };
        QVERIFY(readTimes(3).isEmpty());

        Plant(layout::kTimeout, REG_DWORD, Dword(0));
        QStringList lines = readTimes(3);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QStringLiteral("probe: ")) && lines[0].contains(QStringLiteral("\"Timeout\" = 0 ")),
                 qPrintable(lines[0]));

        Plant(layout::kTimeout, REG_DWORD, Dword(20000));
        lines = readTimes(2);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].contains(QStringLiteral("20000")));

        Plant(layout::kTimeout, REG_SZ, RegStringData(QStringLiteral("x")));
        lines = readTimes(2);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].contains(QStringLiteral("unreadable")));

        Plant(layout::kTimeout, REG_DWORD, Dword(2000));
        QVERIFY(readTimes(2).isEmpty());
        Plant(layout::kTimeout, REG_DWORD, Dword(0));
        QCOMPARE(readTimes(2).size(), 1);

        // Another reader has its own memory: the settings dialog logs at
        // every load.
        SettingsLog dialog(QStringLiteral("settings"));
        dialog.Report(ReadProductSettings());
        QCOMPARE(log.Take().filter(QStringLiteral("settings: ")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
