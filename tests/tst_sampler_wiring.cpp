// The sampler meeting the windows: where the chosen adapter comes from and
// where its figures go, both from a thread other than the windows'.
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

// Runs fn on a thread of its own while the windows' thread serves no
// synchronous call; answers whether fn came back all the same. Then lets it
// finish either way.
template <typename Fn> bool finishesWithoutTheWindows(Fn fn)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        fn();
        done = true;
    });
    for (int i = 0; i < 500 && !done.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool alone = done.load();
    for (int i = 0; i < 1000 && !done.load(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    t.join();
    return alone;
}

const QDateTime kNoon(QDate(2014, 9, 5), QTime(12, 0));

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
        const TrafficSample sample{QStringLiteral("e <b>x</b>"), 12000, 2300000, {1050, 7}, kNoon};
        onWorker([&] { ui::HandOver(sample); });
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label3")->text(), QStringLiteral("12 Кб/с (1.05 Гб)"));
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form7, "Label1")->text(),
                 QStringLiteral("Скорость загрузки: 12 Кб/с (1.05 Гб)"));
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label5")->text(), QStringLiteral("2.3 Мб/с (7 Мб)"));
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form7, "Label2")->text(),
                 QStringLiteral("Скорость выгрузки: 2.3 Мб/с (7 Мб)"));
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label13")->text(),
                 QStringLiteral("Сетевой адаптер: e <b>x</b>"));
        // Adapter names are outside text: never read as markup.
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label13")->textFormat(), Qt::PlainText);

        TForm7 *hint = Form7;
        Form7 = nullptr;
        onWorker([&] { ui::HandOver(TrafficSample{QStringLiteral("e <b>x</b>"), 0, 0, {0, 0}, kNoon}); });
        Form7 = hint;
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label3")->text(), QStringLiteral("0 Кб/с (0 Мб)"));
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form7, "Label1")->text(),
                 QStringLiteral("Скорость загрузки: 12 Кб/с (1.05 Гб)"));
    }

    // A sample whose lines the windows show already wakes no window: the
    // hand-over returns while the windows' thread serves nothing. Once
    // something else filled the speed lines, the same figures are shown
    // again.
    void handOverSkipsTextsShownAlready_data()
    {
        QTest::addColumn<QString>("replacedBy");
        QTest::addColumn<QString>("replacement");
        QTest::newRow("the connection was lost") << QStringLiteral("lost") << QStringLiteral("0 Кб/c (нет данных)");
        QTest::newRow("another adapter was picked") << QStringLiteral("picked") << QStringLiteral("0 Кб/c (0 Мб)");
    }
    void handOverSkipsTextsShownAlready()
    {
        QFETCH(QString, replacedBy);
        QFETCH(QString, replacement);
        auto *download = qvol::test::Control<qvol::ui::TLabel>(Form1, "Label3");
        auto *upload = qvol::test::Control<qvol::ui::TLabel>(Form1, "Label5");
        const TrafficSample first{QStringLiteral("skip0"), 1000, 3000, {2, 4}, kNoon};
        onWorker([&] { ui::HandOver(first); });
        QCOMPARE(download->text(), QStringLiteral("1 Кб/с (2 Мб)"));

        // Other speeds and another time, the same lines.
        TrafficSample same = first;
        same.receiveSpeed = 1999;
        same.time = first.time.addSecs(5);
        download->setText(QStringLiteral("marker"));
        QVERIFY(finishesWithoutTheWindows([&] { ui::HandOver(same); }));
        QCOMPARE(download->text(), QStringLiteral("marker"));

        if (replacedBy == QLatin1String("lost"))
            Form1->ShowNoSpeedData();
        else
            Form1->ResetSpeedLines();
        QCOMPARE(download->text(), replacement);
        QCOMPARE(upload->text(), replacement);
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label13")->text(),
                 QStringLiteral("Сетевой адаптер: skip0"));
        onWorker([&] { ui::HandOver(same); });
        QCOMPARE(download->text(), QStringLiteral("1 Кб/с (2 Мб)"));
        QCOMPARE(upload->text(), QStringLiteral("3 Кб/с (4 Мб)"));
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
