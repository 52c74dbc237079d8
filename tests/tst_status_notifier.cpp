// The notification-area item's own parts, without a bus: its pictures in
// the byte order panels read, the menu as panels see it, and what a panel's
// events do. The item on a real bus is tested in tst_net_wayland.
#include "platform/ui/StatusNotifierItem.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using qvol::ui::DBusMenuExport;
using qvol::ui::DBusMenuLayout;

namespace {

QString Describe(const DBusMenuLayout &entry)
{
    const QVariantMap &p = entry.properties;
    if (p.value(QStringLiteral("type")).toString() == QLatin1String("separator"))
        return QStringLiteral("-");
    QString text = p.value(QStringLiteral("label")).toString();
    if (p.contains(QStringLiteral("toggle-type")))
        text += QStringLiteral(" [%1 %2]")
                    .arg(p.value(QStringLiteral("toggle-type")).toString())
                    .arg(p.value(QStringLiteral("toggle-state")).toInt());
    if (p.value(QStringLiteral("enabled"), true).toBool() == false)
        text += QStringLiteral(" (disabled)");
    if (p.value(QStringLiteral("visible"), true).toBool() == false)
        text += QStringLiteral(" (hidden)");
    if (!entry.children.isEmpty()) {
        QStringList below;
        for (const DBusMenuLayout &child : entry.children)
            below << Describe(child);
        text += QStringLiteral(" {") + below.join(QStringLiteral(", ")) + u'}';
    }
    return text;
}

QStringList Entries(const DBusMenuLayout &root)
{
    QStringList out;
    for (const DBusMenuLayout &child : root.children)
        out << Describe(child);
    return out;
}

} // namespace

class TestStatusNotifier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Panels read each pixel as alpha, red, green, blue, in that byte order,
    // whatever the machine's own byte order. Each of the icon's drawings
    // goes once, as drawn.
    void pixmapsAreArgbInNetworkOrder()
    {
        QIcon icon;
        for (int extent : {32, 16}) {
            QImage image(extent, extent, QImage::Format_ARGB32);
            image.fill(QColor(0xFF, 0x00, 0xFF, 0x80)); // kept exactly through premultiplied alpha
            image.setPixel(0, 0, qRgba(0xC0, 0x10, 0x20, 0xFF));
            image.setPixel(extent - 1, 0, qRgba(extent, 0, 0, 0xFF));
            icon.addPixmap(QPixmap::fromImage(image));
        }
        const qvol::ui::SniPixmaps pixmaps = qvol::ui::ToSniPixmaps(icon);
        QList<int> sizes;
        for (const qvol::ui::SniPixmap &p : pixmaps) {
            QCOMPARE(p.width, p.height);
            QCOMPARE(p.bytes.size(), qsizetype(p.width) * p.height * 4);
            sizes << p.width;
            QCOMPARE(p.bytes.left(4), QByteArray("\xFF\xC0\x10\x20", 4));
            QCOMPARE(p.bytes.mid(4, 4), QByteArray("\x80\xFF\0\xFF", 4));
            // The drawing made for this size, not another one scaled.
            QByteArray own("\xFF\0\0\0", 4);
            own[1] = char(p.width);
            QCOMPARE(p.bytes.mid((p.width - 1) * 4, 4), own);
        }
        QCOMPARE(sizes, QList<int>({16, 32}));
        QVERIFY(qvol::ui::ToSniPixmaps(QIcon()).isEmpty());
    }

    void labelsUseThePanelsMnemonics_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::newRow("plain") << QStringLiteral("Выход") << QStringLiteral("Выход");
        QTest::newRow("mnemonic") << QStringLiteral("&Выход") << QStringLiteral("_Выход");
        QTest::newRow("ampersand") << QStringLiteral("R&&D") << QStringLiteral("R&D");
        QTest::newRow("underscore") << QStringLiteral("a_b") << QStringLiteral("a__b");
        QTest::newRow("trailing ampersand") << QStringLiteral("a&") << QStringLiteral("a&");
    }
    void labelsUseThePanelsMnemonics()
    {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QCOMPARE(DBusMenuExport::Label(text), label);
    }

    // The layout a panel reads: entries in order with their state, and
    // each entry keeps its id from one reading to the next.
    void layoutFollowsTheMenu()
    {
        QMenu menu;
        QAction *open = menu.addAction(QStringLiteral("Открыть"));
        menu.addSeparator();
        QAction *check = menu.addAction(QStringLiteral("Звук"));
        check->setCheckable(true);
        check->setChecked(true);
        auto *group = new QActionGroup(&menu);
        QAction *radio = menu.addAction(QStringLiteral("День"));
        radio->setCheckable(true);
        group->addAction(radio);
        QAction *off = menu.addAction(QStringLiteral("Нет"));
        off->setEnabled(false);
        QAction *hidden = menu.addAction(QStringLiteral("Скрыто"));
        hidden->setVisible(false);
        QMenu *sub = menu.addMenu(QStringLiteral("Ещё"));
        sub->addAction(QStringLiteral("Один"));

        DBusMenuExport exported;
        exported.SetMenu(&menu);
        const DBusMenuLayout first = exported.Layout(0, -1, {});
        QCOMPARE(first.id, 0);
        QCOMPARE(first.properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
        QCOMPARE(Entries(first),
                 QStringList({QStringLiteral("Открыть"), QStringLiteral("-"), QStringLiteral("Звук [checkmark 1]"),
                              QStringLiteral("День [radio 0]"), QStringLiteral("Нет (disabled)"),
                              QStringLiteral("Скрыто (hidden)"), QStringLiteral("Ещё {Один}")}));

        // Only the asked properties; a depth of one leaves the submenu's
        // entries out.
        const DBusMenuLayout shallow = exported.Layout(0, 1, {QStringLiteral("label")});
        QCOMPARE(shallow.children.size(), first.children.size());
        QCOMPARE(shallow.children.at(2).properties, QVariantMap({{QStringLiteral("label"), QStringLiteral("Звук")}}));
        QVERIFY(shallow.children.last().children.isEmpty());

        const DBusMenuLayout again = exported.Layout(0, -1, {});
        for (qsizetype i = 0; i < first.children.size(); ++i)
            QCOMPARE(again.children.at(i).id, first.children.at(i).id);
        QCOMPARE(exported.Properties(first.children.first().id, {}).value(QStringLiteral("label")).toString(),
                 QStringLiteral("Открыть"));

        // A submenu read on its own.
        const DBusMenuLayout below = exported.Layout(first.children.last().id, -1, {});
        QCOMPARE(Entries(below), QStringList{QStringLiteral("Один")});
        Q_UNUSED(open);
    }

    // Any change of the menu is a new revision of its layout, told once
    // per turn of the event loop however many changes came together.
    void changesAreANewRevision()
    {
        QMenu menu;
        QAction *first = menu.addAction(QStringLiteral("Первый"));
        DBusMenuExport exported;
        exported.SetMenu(&menu);
        QSignalSpy updates(&exported, &DBusMenuExport::layoutUpdated);
        QTRY_COMPARE(updates.count(), 1);
        const uint before = exported.Revision();
        first->setText(QStringLiteral("Другой"));
        menu.addAction(QStringLiteral("Второй"));
        QTRY_COMPARE(updates.count(), 2);
        QVERIFY(exported.Revision() > before);
        QCOMPARE(updates.last().at(0).toUInt(), exported.Revision());
        QCOMPARE(Entries(exported.Layout(0, -1, {})),
                 QStringList({QStringLiteral("Другой"), QStringLiteral("Второй")}));
    }

    // A panel's click triggers the action once its call is answered; a click
    // on an entry that is gone, or never was, is refused.
    void clicksTriggerTheirAction()
    {
        QMenu menu;
        QAction *open = menu.addAction(QStringLiteral("Открыть"));
        DBusMenuExport exported;
        exported.SetMenu(&menu);
        const int id = exported.Layout(0, -1, {}).children.first().id;
        QSignalSpy triggered(open, &QAction::triggered);
        QSignalSpy shown(&menu, &QMenu::aboutToShow);
        QVERIFY(exported.Event(id, QStringLiteral("clicked")));
        QCOMPARE(triggered.count(), 0);
        QTRY_COMPARE(triggered.count(), 1);
        QVERIFY(exported.Event(0, QStringLiteral("opened")));
        QCOMPARE(shown.count(), 1);
        QVERIFY(!exported.Event(id + 100, QStringLiteral("clicked")));
        delete open;
        QVERIFY(!exported.Event(id, QStringLiteral("clicked")));
        QVERIFY(!exported.Knows(id));
    }
};

QTEST_MAIN(TestStatusNotifier)
#include "tst_status_notifier.moc"
