// The adapter choice without a window: which adapter a load asks for, which
// one is counted, when the lists are told that it appeared, and what the
// sampler's thread reads.
#include "traffic/AdapterChoice.h"
#include "traffic/Adapters.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace qvol;

namespace {

// "name" an adapter with an address; "name*" the one the default route
// leaves by; "lo" the loopback interface.
std::vector<AdapterEntry> System(const QStringList &names)
{
    // For {"eth0*", "wlan0"} this gives eth0 with ifIndex 1 and the default route, and wlan0 with
    // ifIndex 2. Every entry is up and has an address. Only "lo" is loopback, and names may
    // repeat.
    std::vector<AdapterEntry> entries;
    // The name is taken by value so the '*' can be cut from this copy.
    for (QString name : names) {
        AdapterEntry e;
        e.defaultRoute = name.endsWith(u'*');
        name.remove(u'*');
        e.name = name;
        e.ifIndex = int(entries.size()) + 1;
        e.loopback = name == QStringLiteral("lo");
        e.up = e.hasAddress = true;
        e.addressWords = QStringLiteral("primary ");
        entries.push_back(e);
    }
    return entries;
}

void SetSystem(const QStringList &names)
{
    // The lambda holds its own copy of the entries, built now. A later SetSystem replaces the
    // whole source; cleanup clears it.
    SetAdapterSource([entries = System(names)] { return entries; });
}

QStringList Texts(const QSignalSpy &spy)
{
    // The first argument of each emission, in the order the spy caught them.
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        texts << args.at(0).toString();
    return texts;
}

} // namespace

class TestAdapterChoice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { SetAdapterSource({}); }

    // At start the system lists `before`; "CurrentAdapter" holds `stored`
    // (empty: absent or empty, the same to the program); the user may pick
    // one in the settings dialog; then `appearing` comes up (with its
    // addresses, and the default route when marked *), as the network
    // monitor reports it.
    void choice_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("pick");
        QTest::addColumn<QString>("appearing");
        QTest::addColumn<QString>("loaded");       // what the load asks for
        QTest::addColumn<QString>("chosen");       // counted, before the appearance
        QTest::addColumn<QString>("listed");       // shown by the lists, before
        QTest::addColumn<QStringList>("appeared"); // chosenAppeared
        QTest::addColumn<QString>("chosenAfter");  // counted, after
        QTest::addColumn<QString>("listedAfter");  // shown, after

        const QStringList two{QStringLiteral("eth0*"), QStringLiteral("wlan0")};
        // A stored name that is listed is both loaded and chosen as it is.
        QTest::newRow("stored, present") << two << "wlan0"
                                         << ""
                                         << ""
                                         << "wlan0"
                                         << "wlan0"
                                         << "wlan0" << QStringList() << "wlan0"
                                         << "wlan0";
        // The load asks for the stored spelling, WLAN0. The choice resolves it to the listed
        // spelling, wlan0, since the lists match names without regard to letter case.
        QTest::newRow("stored in other letter case") << two << "WLAN0"
                                                     << ""
                                                     << ""
                                                     << "WLAN0"
                                                     << "wlan0"
                                                     << "wlan0" << QStringList() << "wlan0"
                                                     << "wlan0";
        // An absent stored name is still chosen and counted, but the lists show nothing. Its later
        // appearance emits chosenAppeared("usb0") and the lists then show it.
        QTest::newRow("stored, absent, appears later") << two << "usb0"
                                                       << ""
                                                       << "usb0"
                                                       << "usb0"
                                                       << "usb0"
                                                       << "" << QStringList{"usb0"} << "usb0"
                                                       << "usb0";
        // chosenAppeared carries the stored spelling, USB0. The choice then takes the system's
        // spelling, usb0, and because that differs from USB0, chosenChanged fires once with
        // "usb0".
        QTest::newRow("stored, appears in other letter case") << two << "USB0"
                                                              << ""
                                                              << "usb0"
                                                              << "USB0"
                                                              << "USB0"
                                                              << "" << QStringList{"USB0"} << "usb0"
                                                              << "usb0";
        // An unrelated adapter appearing leaves the absent stored one chosen and unlisted, with no
        // signal.
        QTest::newRow("stored, absent, another appears") << two << "usb0"
                                                         << ""
                                                         << "eth9"
                                                         << "usb0"
                                                         << "usb0"
                                                         << "" << QStringList() << "usb0"
                                                         << "";
        // With nothing stored, the load asks for the adapter marked with the default route, eth0.
        QTest::newRow("nothing stored: the default") << two << ""
                                                     << ""
                                                     << ""
                                                     << "eth0"
                                                     << "eth0"
                                                     << "eth0" << QStringList() << "eth0"
                                                     << "eth0";
        // Loopback alone gives no default, so the load asks for an empty name. The later default
        // usb0 is then reported as appeared and becomes the choice.
        QTest::newRow("nothing stored, the default found later") << QStringList{"lo"} << ""
                                                                 << ""
                                                                 << "usb0*"
                                                                 << ""
                                                                 << ""
                                                                 << "" << QStringList{"usb0"} << "usb0"
                                                                 << "usb0";
        // Once a default was chosen, a new default-route adapter does not move the choice: eth0
        // stays, with no signal.
        QTest::newRow("nothing stored, the default moves later") << two << ""
                                                                 << ""
                                                                 << "usb0*"
                                                                 << "eth0"
                                                                 << "eth0"
                                                                 << "eth0" << QStringList() << "eth0"
                                                                 << "eth0";
        QTest::newRow("nothing stored, nothing found") << QStringList{"lo"} << ""
                                                       << ""
                                                       << ""
                                                       << ""
                                                       << ""
                                                       << "" << QStringList() << ""
                                                       << "";
        // A pick in the dialog overrides what the load asked for.
        QTest::newRow("a pick goes before the stored one") << two << "eth0"
                                                           << "wlan0"
                                                           << ""
                                                           << "eth0"
                                                           << "wlan0"
                                                           << "wlan0" << QStringList() << "wlan0"
                                                           << "wlan0";
        // The stored usb0 appearing still emits chosenAppeared, yet the earlier pick of eth0 stays
        // the choice.
        QTest::newRow("a pick stays when the stored one appears") << two << "usb0"
                                                                  << "eth0"
                                                                  << "usb0"
                                                                  << "usb0"
                                                                  << "eth0"
                                                                  << "eth0" << QStringList{"usb0"} << "eth0"
                                                                  << "eth0";
        // The same holds for a default found later: usb0 is reported as appeared, but the pick
        // "lo" stays.
        QTest::newRow("a pick stays when the default is found") << QStringList{"lo"} << ""
                                                                << "lo"
                                                                << "usb0*"
                                                                << ""
                                                                << "lo"
                                                                << "lo" << QStringList{"usb0"} << "lo"
                                                                << "lo";
    }
    void choice()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, stored);
        QFETCH(QString, pick);
        QFETCH(QString, appearing);
        QFETCH(QString, loaded);
        QFETCH(QString, chosen);
        QFETCH(QString, listed);
        QFETCH(QStringList, appeared);
        QFETCH(QString, chosenAfter);
        QFETCH(QString, listedAfter);

        SetSystem(before);
        AdapterChoice choice;
        // The first enumeration fills the lists before the load resolves the stored name against
        // them.
        choice.Enumerate();
        // The spy starts after Enumerate, so it counts only what Load emits, and the check below
        // expects exactly one emission.
        QSignalSpy loads(&choice, &AdapterChoice::loaded);
        choice.Load(stored);
        QCOMPARE(Texts(loads), QStringList{loaded});
        QCOMPARE(choice.Loaded(), loaded);
        // In most rows pick is empty; as loadAgainAfterAPick shows, an empty pick leaves the
        // choice as the load made it.
        choice.Pick(pick);
        QCOMPARE(choice.Chosen(), chosen);
        QCOMPARE(choice.Published(), chosen);
        QCOMPARE(choice.ListedChosen(), listed);

        QSignalSpy appearedSpy(&choice, &AdapterChoice::chosenAppeared);
        QSignalSpy changed(&choice, &AdapterChoice::chosenChanged);
        if (!appearing.isEmpty()) {
            // The '*' stays in this list, so System marks the new adapter as the default route
            // when the row asks for it.
            SetSystem(QStringList(before) << appearing);
            // The monitor names the interface, then the network changed.
            choice.AddAdapter(QString(appearing).remove(u'*'));
            choice.Enumerate();
            choice.Enumerate(); // a later change of the network: nothing new
        }
        QCOMPARE(Texts(appearedSpy), appeared);
        QCOMPARE(choice.Chosen(), chosenAfter);
        QCOMPARE(choice.Published(), chosenAfter);
        QCOMPARE(choice.ListedChosen(), listedAfter);
        // chosenChanged fires only when the choice actually moved, and then once, with the new
        // name.
        QCOMPARE(Texts(changed), chosenAfter == chosen ? QStringList() : QStringList{chosenAfter});
        QCOMPARE(loads.size(), 1); // an appearance is no load
    }

    // The list grows and never shrinks: the first enumeration lists every
    // adapter, equal names too; later ones, and the monitor, add only names
    // not listed yet.
    void listGrows()
    {
        // The first enumeration keeps both entries named eth1.
        SetSystem({QStringLiteral("eth1"), QStringLiteral("eth1"), QStringLiteral("lo")});
        AdapterChoice choice;
        QSignalSpy added(&choice, &AdapterChoice::adapterAdded);
        choice.Enumerate();
        QCOMPARE(choice.Adapters(), (QStringList{"eth1", "eth1", "lo"}));
        // eth1 is no longer reported, yet it stays in the list.
        SetSystem({QStringLiteral("lo"), QStringLiteral("tun0")}); // eth1 gone, tun0 new
        choice.Enumerate();
        // tun0 is already listed by the enumeration above, so this adds nothing. TUN0 is added
        // because the list compares names exactly.
        choice.AddAdapter(QStringLiteral("tun0"));
        choice.AddAdapter(QStringLiteral("TUN0")); // another name
        QCOMPARE(choice.Adapters(), (QStringList{"eth1", "eth1", "lo", "tun0", "TUN0"}));
        // adapterAdded fires once for each name added, duplicates included, in order.
        QCOMPARE(Texts(added), (QStringList{"eth1", "eth1", "lo", "tun0", "TUN0"}));
        QVERIFY(choice.Lists(QStringLiteral("tun0")));
        // Lists is exact as to letter case, unlike the choice's own matching.
        QVERIFY(!choice.Lists(QStringLiteral("Tun0")));
        // The current system reports no default route here, but DefaultAdapter still gives tun0.
        QCOMPARE(choice.DefaultAdapter(), QStringLiteral("tun0"));
    }

    // A load after a pick: the pick stays the selection until the settings
    // dialog's list reports another (its load selects the stored one).
    void loadAgainAfterAPick()
    {
        SetSystem({QStringLiteral("eth0*"), QStringLiteral("wlan0")});
        AdapterChoice choice;
        choice.Enumerate();
        choice.Load(QStringLiteral("eth0"));
        choice.Pick(QStringLiteral("wlan0"));
        QCOMPARE(choice.Chosen(), QStringLiteral("wlan0"));
        // A second load does not undo the pick; only the next Pick from the dialog's list, now
        // reselected to eth0, moves the choice.
        choice.Load(QStringLiteral("eth0"));
        choice.Pick(QStringLiteral("eth0")); // the dialog's list, reselected by the load
        QCOMPARE(choice.Chosen(), QStringLiteral("eth0"));
        choice.Pick(QString()); // a list without a selection
        QCOMPARE(choice.Chosen(), QStringLiteral("eth0"));
    }

    // The sampler's thread reads whole names while the choice changes on
    // this one.
    void publishedToAnotherThread()
    {
        SetSystem({QStringLiteral("eth0*"), QStringLiteral("wlan0")});
        AdapterChoice choice;
        choice.Enumerate();
        // An empty load resolves to the default, eth0, so Published starts as "eth0".
        choice.Load(QString());
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0}, torn{0};
        // Any value other than the two full names counts as torn, for example a half-written long
        // name.
        std::thread reader([&] {
            while (!stop) {
                const QString name = choice.Published();
                if (name != QStringLiteral("eth0") && name != QStringLiteral("wlan0-with-a-long-name"))
                    ++torn;
                ++reads;
            }
        });
        // Odd steps pick the long name and even steps pick nothing, which keeps the previous
        // choice. So only "eth0" and the long name can ever be published.
        for (int i = 0; i < 20000; ++i)
            choice.Pick(i % 2 ? QStringLiteral("wlan0-with-a-long-name") : QString());
        // The reader must have read at least 100 times, so a pass means it really read while the
        // choice changed.
        while (reads < 100)
            std::this_thread::yield();
        stop = true;
        reader.join();
        QCOMPARE(torn.load(), 0);
    }

    void chooseAdapter_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("defaultAdapter");
        QTest::addColumn<QString>("chosen");
        // A stored name wins over the default; an empty stored name gives the default, and both
        // empty give an empty name.
        QTest::newRow("stored") << "wlan0"
                                << "eth0"
                                << "wlan0";
        QTest::newRow("empty: the default") << ""
                                            << "eth0"
                                            << "eth0";
        QTest::newRow("empty, no default") << ""
                                           << ""
                                           << "";
    }
    void chooseAdapter()
    {
        QFETCH(QString, stored);
        QFETCH(QString, defaultAdapter);
        QFETCH(QString, chosen);
        QCOMPARE(ChooseAdapter(stored, defaultAdapter), chosen);
    }

    void sortedListKeepsDuplicates()
    {
        QStringList list;
        // Each name is inserted at the index SortedInsertIndex gives, so the list stays sorted
        // while it is built.
        for (const char *name : {"wlan0", "eth1", "lo", "ETH0", "eth1", "docker0", "eth0"})
            list.insert(SortedInsertIndex(list, QString::fromLatin1(name)), QString::fromLatin1(name));
        // The order ignores letter case, so ETH0 follows docker0 and comes before eth0, and the
        // second eth1 is kept, not dropped.
        QCOMPARE(list, (QStringList{"docker0", "ETH0", "eth0", "eth1", "eth1", "lo", "wlan0"}));
    }

    void findAdapterIgnoresCase_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        // The index of the first item equal to the name regardless of letter case, Cyrillic
        // included: "Wlan0" finds 3 before WLAN0 at 4. Blanks must match exactly, and an empty
        // name or an empty list gives -1.
        const QStringList items{"eth0", "Realtek PCIe", "Сетевая карта", "wlan0", "WLAN0"};
        QTest::newRow("exact") << items << "wlan0" << 3;
        QTest::newRow("first of two") << items << "Wlan0" << 3;
        QTest::newRow("upper case") << items << "REALTEK PCIE" << 1;
        QTest::newRow("cyrillic") << items << "СЕТЕВАЯ КАРТА" << 2;
        QTest::newRow("blanks count") << items << "Realtek  PCIe" << -1;
        QTest::newRow("not listed") << items << "eth1" << -1;
        QTest::newRow("empty name") << items << "" << -1;
        QTest::newRow("empty list") << QStringList() << "eth0" << -1;
    }
    void findAdapterIgnoresCase()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, name);
        QFETCH(int, index);
        QCOMPARE(FindAdapterIndex(items, name), index);
    }
};

QTEST_GUILESS_MAIN(TestAdapterChoice)
#include "tst_adapter_choice.moc"
