// The first-run flags, applied once per start to the settings key.
#include "TestSupport.h"

#include "shell/FirstRun.h"
#include "store/Layout.h"
#include "store/Registry.h"

#include <QTest>

using namespace qvol;

namespace {

// Bit values, so one int can carry any mix of them, as in First | Host, and Prepare can test each
// one on its own.
enum Pre { None = 0, First = 1, FirstEx = 2, Host = 4 };

// Writes only the values whose bits are set in pre, so any value left out is absent from the
// product key.
void Prepare(int pre)
{
    TRegistry reg;
    reg.OpenKey(layout::kProductKey, true);
    if (pre & First)
        reg.WriteBool(layout::kFirstStart, true);
    if (pre & FirstEx)
        reg.WriteBool(layout::kFirstStartEx, true);
    if (pre & Host)
        reg.WriteString(layout::kHost, QStringLiteral("192.0.2.7"));
    reg.CloseKey();
}

struct Flags {
    bool first, firstEx, host;
};

// Records only whether each value exists, never its data, since presence is all the rule checks.
Flags Read()
{
    TRegistry reg;
    reg.OpenKey(layout::kProductKey, true);
    Flags f{reg.ValueExists(layout::kFirstStart), reg.ValueExists(layout::kFirstStartEx),
            reg.ValueExists(layout::kHost)};
    reg.CloseKey();
    return f;
}

} // namespace

class TestFirstRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // From these rows, First without FirstEx means ForgetHost and the host is dropped, and FirstEx
    // alone is treated like no flags at all, giving Welcome with the host kept.
    void rule_data()
    {
        QTest::addColumn<int>("pre");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("hostAfter");
        QTest::newRow("very first start") << int(None) << int(FirstRunStep::Welcome) << false;
        QTest::newRow("older installation forgets its host once")
            << (First | Host) << int(FirstRunStep::ForgetHost) << false;
        QTest::newRow("older installation without a host") << int(First) << int(FirstRunStep::ForgetHost) << false;
        QTest::newRow("both flags keep the host") << (First | FirstEx | Host) << int(FirstRunStep::Nothing) << true;
        QTest::newRow("stray FirstStartEx counts as a first start")
            << (FirstEx | Host) << int(FirstRunStep::Welcome) << true;
    }
    void rule()
    {
        QFETCH(int, pre);
        QFETCH(int, step);
        QFETCH(bool, hostAfter);
        test::ScopedUserDirs dirs;
        Prepare(pre);
        // Besides returning the step, the call must leave both flags behind in every row, which
        // the two checks below confirm.
        QCOMPARE(int(ApplyFirstRunFlags()), step);
        const Flags after = Read();
        QVERIFY(after.first);
        QVERIFY(after.firstEx);
        QCOMPARE(after.host, hostAfter);
    }

    // A host saved during the very first run survives every later start.
    void hostSavedInTheFirstRunSurvives()
    {
        test::ScopedUserDirs dirs;
        // The first call sets both flags, so the host written next is seen by later calls as
        // belonging to a finished first run and is kept.
        QCOMPARE(ApplyFirstRunFlags(), FirstRunStep::Welcome);
        Prepare(Host);
        QCOMPARE(ApplyFirstRunFlags(), FirstRunStep::Nothing);
        QCOMPARE(ApplyFirstRunFlags(), FirstRunStep::Nothing);
        TRegistry reg;
        reg.OpenKey(layout::kProductKey, true);
        QCOMPARE(reg.ReadString(layout::kHost), QStringLiteral("192.0.2.7"));
    }

    // Only presence counts: flags of any type and data.
    void presenceAloneCounts()
    {
        test::ScopedUserDirs dirs;
        {
            TRegistry reg;
            reg.OpenKey(layout::kProductKey, true);
            // An empty string and the integer 0 still count as present, so the result is Nothing
            // and the host stays.
            reg.WriteString(layout::kFirstStart, QString());
            reg.WriteInteger(layout::kFirstStartEx, 0);
            reg.WriteString(layout::kHost, QStringLiteral("example.net"));
        }
        QCOMPARE(ApplyFirstRunFlags(), FirstRunStep::Nothing);
        QVERIFY(Read().host);
    }

    void storeFailureTravelsAsAnError()
    {
        test::ScopedUserDirs dirs;
        // A plain file at this path stands where a directory is needed, so a store placed beneath
        // it cannot be opened.
        QFile blocker(dirs.root() + QStringLiteral("/blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TRegistry reg(blocker.fileName() + QStringLiteral("/registry.db"));
        // The failure must reach the caller as a RegistryError instead of being treated as a
        // missing flag.
        QVERIFY_THROWS_EXCEPTION(RegistryError, ApplyFirstRunFlags(reg));
    }
};

QTEST_GUILESS_MAIN(TestFirstRun)
#include "tst_shell_firstrun.moc"
