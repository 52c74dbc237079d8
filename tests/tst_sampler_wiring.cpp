// The sampler meeting the windows: where the chosen adapter comes from and
// where the five texts go, both from a thread other than the windows'.
#include "TestSupport.h"

#include "settings/ui/Unit4.h"
#include "shell/ui/Forms.h"
#include "shell/ui/SamplerWiring.h"
#include "shell/ui/Unit1.h"
#include "shell/ui/Unit7.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/AdapterChoice.h"
#include "traffic/Adapters.h"

#include <QtTest>

#include <atomic>
#include <thread>

using namespace qvol;

namespace {

AdapterEntry entry(const char *name, const char *words, quint64 in = 0)
{
    AdapterEntry e;
    e.name = QString::fromUtf8(name);
    e.addressWords = QString::fromUtf8(words);
    e.ifIndex = 2;
    e.inOctets = in;
    return e;
}

// Runs fn on a thread of its own while the windows' thread keeps serving
// synchronous calls.
template <typename Fn> void onWorker(Fn fn)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        fn();
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    t.join();
}

} // namespace

class TestSamplerWiring : public QObject {
    Q_OBJECT
    // The windows read the store when they are built, and the sampler started
    // by the last test keeps running: the whole program stays in a private
    // folder, never the user's own store.
    test::ScopedUserDirs m_processDirs;

private Q_SLOTS:
    void initTestCase()
    {
        Form1 = new TForm1;
        qvol::test::Control<QTimer>(Form1, "Timer3")->stop(); // no start-up work: only the sampler is under test
        SetAdapterSource([] {
            return std::vector<AdapterEntry>{entry("lo", "primary "), entry("eth0", "primary dynamic "),
                                             entry("virbr0", "primary ")};
        });
        Adapters = new AdapterChoice;
        Adapters->Enumerate();
        Form4 = new TForm4(*Adapters);
        Form7 = new TForm7;
    }
    void cleanupTestCase() { SetAdapterSource({}); }

    // The sampler asks the adapter choice: the dialog list's selection, else
    // the adapter the last load asked for (kept while it is not listed),
    // else the default adapter.
    void chosenAdapter_data()
    {
        QTest::addColumn<QStringList>("dialogList");
        QTest::addColumn<QVariant>("stored"); // invalid: no "CurrentAdapter"
        QTest::addColumn<QString>("pick");    // the user's pick after the load
        QTest::addColumn<QString>("expected");
        QTest::newRow("the dialog's pick wins")
            << QStringList{QStringLiteral("lo"), QStringLiteral("virbr0")} << QVariant(QStringLiteral("lo"))
            << QStringLiteral("virbr0") << QStringLiteral("virbr0");
        QTest::newRow("the saved choice, listed")
            << QStringList{QStringLiteral("lo"), QStringLiteral("eth0")} << QVariant(QStringLiteral("lo")) << QString()
            << QStringLiteral("lo");
        QTest::newRow("the saved choice, not listed yet")
            << QStringList{QStringLiteral("lo")} << QVariant(QStringLiteral("wlan0")) << QString()
            << QStringLiteral("wlan0");
        QTest::newRow("an empty saved choice: the default adapter")
            << QStringList{} << QVariant(QString()) << QString() << QStringLiteral("eth0");
        QTest::newRow("nothing saved: the default adapter")
            << QStringList{} << QVariant() << QString() << QStringLiteral("eth0");
    }
    void chosenAdapter()
    {
        QFETCH(QStringList, dialogList);
        QFETCH(QVariant, stored);
        QFETCH(QString, pick);
        QFETCH(QString, expected);
        test::ScopedUserDirs dirs;
        qvol::test::Control<QComboBox>(Form4, "ComboBox1")->clear();
        qvol::test::Control<QComboBox>(Form4, "ComboBox1")->addItems(dialogList);
        if (stored.isValid()) {
            TRegistry reg;
            reg.OpenKey(layout::kProductKey, true);
            reg.WriteString(layout::kCurrentAdapter, stored.toString());
            reg.CloseKey();
        }
        Form4->LoadSettings();
        if (!pick.isEmpty())
            qvol::test::Control<QComboBox>(Form4, "ComboBox1")
                ->setCurrentIndex(qvol::test::Control<QComboBox>(Form4, "ComboBox1")->findText(pick));
        QString chosen = QStringLiteral("unset");
        onWorker([&] { chosen = ui::ChosenAdapter(); });
        QCOMPARE(chosen, expected);
    }

    // Before the adapter choice is made: the stored one, else (absent or
    // empty) the default adapter.
    void chosenAdapterWithoutTheChoice_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: no "CurrentAdapter"
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing stored") << QVariant() << QStringLiteral("eth0");
        QTest::newRow("stored empty") << QVariant(QString()) << QStringLiteral("eth0");
        QTest::newRow("stored") << QVariant(QStringLiteral("wlan0")) << QStringLiteral("wlan0");
    }
    void chosenAdapterWithoutTheChoice()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        test::ScopedUserDirs dirs;
        if (stored.isValid()) {
            TRegistry reg;
            reg.OpenKey(layout::kProductKey, true);
            reg.WriteString(layout::kCurrentAdapter, stored.toString());
            reg.CloseKey();
        }
        AdapterChoice *adapters = Adapters;
        Adapters = nullptr;
        QString chosen;
        onWorker([&] { chosen = ui::ChosenAdapter(); });
        Adapters = adapters;
        QCOMPARE(chosen, expected);
    }

    void handOverSetsTheFiveLines()
    {
        const HandOverTexts t{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                              QStringLiteral("e")};
        onWorker([&] { ui::HandOver(t); });
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label3")->text(), QStringLiteral("a"));
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form7, "Label1")->text(), QStringLiteral("b"));
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label5")->text(), QStringLiteral("c"));
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form7, "Label2")->text(), QStringLiteral("d"));
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label13")->text(), QStringLiteral("e"));
        // Adapter names are outside text: never read as markup.
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label13")->textFormat(), Qt::PlainText);

        TForm7 *hint = Form7;
        Form7 = nullptr;
        onWorker([&] { ui::HandOver(HandOverTexts{}); });
        Form7 = hint;
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label3")->text(), QString());
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form7, "Label1")->text(), QStringLiteral("b"));
    }

    // Texts the windows show already are not handed over again; once the
    // windows replaced them, the same texts are.
    void handOverSkipsTextsShownAlready()
    {
        const HandOverTexts t{QStringLiteral("1 Кб/с (2 Мб)"), QStringLiteral("h1"), QStringLiteral("3 Кб/с (4 Мб)"),
                              QStringLiteral("h2"), QStringLiteral("Сетевой адаптер: skip0")};
        auto *download = qvol::test::Control<qvol::ui::TLabel>(Form1, "Label3");
        onWorker([&] { ui::HandOver(t); });
        QCOMPARE(download->text(), t.mainDownload);
        download->setText(QStringLiteral("marker"));
        onWorker([&] { ui::HandOver(t); });
        QCOMPARE(download->text(), QStringLiteral("marker"));
        ui::ForgetHandOver();
        onWorker([&] { ui::HandOver(t); });
        QCOMPARE(download->text(), t.mainDownload);
    }

    // Last: the thread started here runs until the process ends.
    void startSamplerShowsTheChosenAdapter()
    {
        test::ScopedUserDirs dirs;
        qvol::test::Control<QComboBox>(Form4, "ComboBox1")->clear();
        qvol::test::Control<QComboBox>(Form4, "ComboBox1")->addItems({QStringLiteral("lo"), QStringLiteral("eth0")});
        qvol::test::Control<QComboBox>(Form4, "ComboBox1")->setCurrentIndex(1);
        ui::StartSampler();
        QTRY_COMPARE_WITH_TIMEOUT(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label13")->text(),
                                  QStringLiteral("Сетевой адаптер: eth0"), 10000);
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label3")->text(), QStringLiteral("0 Кб/с (0 Мб)"));
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form7, "Label2")->text(),
                 QStringLiteral("Скорость выгрузки: 0 Кб/с (0 Мб)"));

        // Another adapter picked: the speed lines are reset, and the
        // sampler's next cycle shows its figures again although they did
        // not change.
        Form1->ResetSpeedLines();
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label3")->text(), QStringLiteral("0 Кб/c (0 Мб)"));
        QTRY_COMPARE_WITH_TIMEOUT(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label3")->text(),
                                  QStringLiteral("0 Кб/с (0 Мб)"), 10000);
    }
};

QTEST_MAIN(TestSamplerWiring)
#include "tst_sampler_wiring.moc"
