// The statistics window: its controls, when it computes and when not, the
// end picker put right after a period that ended before it started, errors,
// and the export and import behind its buttons with their dialogs and
// messages.
#include "TestSupport.h"

#include "platform/Clock.h"
#include "platform/ui/Dialogs.h"
#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "viewer/ui/Unit6.h"

#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>

using namespace qvol;
using namespace qvol::ui;

namespace {

// One message box as the hook received it, in call order, so tests can check the count, the text
// and the kind.
struct Message {
    QString text;
    MsgKind kind;
};

// The four all-time value labels, in the order of their caption rows in controls(): received,
// sent, maximum receive speed, maximum send speed.
QStringList allTime(const TForm6 &f)
{
    return {qvol::test::Control<qvol::ui::TLabel>(&f, "Label5")->text(),
            qvol::test::Control<qvol::ui::TLabel>(&f, "Label7")->text(),
            qvol::test::Control<qvol::ui::TLabel>(&f, "Label6")->text(),
            qvol::test::Control<qvol::ui::TLabel>(&f, "Label15")->text()};
}
// The four period value labels, in the same order as allTime so the two lists can be compared
// directly.
QStringList period(const TForm6 &f)
{
    return {qvol::test::Control<qvol::ui::TLabel>(&f, "Label11")->text(),
            qvol::test::Control<qvol::ui::TLabel>(&f, "Label12")->text(),
            qvol::test::Control<qvol::ui::TLabel>(&f, "Label13")->text(),
            qvol::test::Control<qvol::ui::TLabel>(&f, "Label18")->text()};
}

// These are compared to the whole message text, so any change to the wording breaks the export and
// import tests.
const QString kExportDone = QStringLiteral("Экспорт сетевой статистики успешно выполнен!");
const QString kImportDone = QStringLiteral("Импорт сетевой статистики успешно выполнен!");

} // namespace

// Drives TForm6 through its controls and signals. Message boxes and file dialogs are replaced by
// hooks, so nothing waits on a user.
class TestStatisticsWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The message hook records each box instead of showing it and answers Ok. It then seeds a
    // store that every test here relies on.
    void init()
    {
        m_dirs = std::make_unique<test::ScopedUserDirs>();
        m_hive = m_dirs->hivePath();
        m_messages.clear();
        SetMessageHook([this](const QString &text, MsgKind kind) {
            m_messages.push_back({text, kind});
            return QMessageBox::Ok;
        });
        // Today's key is taken from the system date, because the window's default period is today
        // up to tomorrow. The "1.50 Гб" period figures depend on this record.
        const QString today = DateKey(QDate::currentDate());
        // eth0's all-time sums come to 1500 + 7 + 100 = 1607 ("1.60 Гб") and 20 + 3 + 100 = 123
        // ("123 Мб"), with maxima 2345678 ("2.3 Мб/с") and 99000 ("99 Кб/с").
        test::WriteRecord(m_hive, today, QStringLiteral("eth0"),
                          {{layout::kInData, 1500},
                           {layout::kOutData, 20},
                           {layout::kMaxInSpeed, 2345678},
                           {layout::kMaxOutSpeed, 99000}});
        // This record has a fractional MaxInSpeed, expected to show as "1000 Кб/с" once the
        // fraction is dropped.
        test::WriteRecord(m_hive, QStringLiteral("10.05.2014"), QStringLiteral("eth0"),
                          {{layout::kInData, 7},
                           {layout::kOutData, 3},
                           {layout::kMaxInSpeed, 1000000.9},
                           {layout::kMaxOutSpeed, 5000}});
        test::WriteRecord(
            m_hive, QStringLiteral("11.05.2014"), QStringLiteral("eth0"),
            {{layout::kInData, 100}, {layout::kOutData, 100}, {layout::kMaxInSpeed, 100}, {layout::kMaxOutSpeed, 100}});
        // wlan0 has only today's record, so picking it gives 2 Мб, 1 Мб, 3 Кб/с and 2 Кб/с for
        // both all time and the default period.
        test::WriteRecord(
            m_hive, today, QStringLiteral("wlan0"),
            {{layout::kInData, 2}, {layout::kOutData, 1}, {layout::kMaxInSpeed, 3000}, {layout::kMaxOutSpeed, 2000}});
    }
    // Both hooks are set through static setters, and several tests install lambdas capturing
    // locals by reference. Clearing them here keeps a later test from calling a lambda whose
    // locals are gone.
    void cleanup()
    {
        SetMessageHook({});
        TForm6::SetFileDialogHook({});
        m_dirs.reset();
    }

    void controls()
    {
        TForm6 f;
        // Fixed pixel size and a frameless window, so the window's own WinName label shows the
        // title.
        QCOMPARE(f.size(), QSize(587, 485));
        QCOMPARE(f.windowTitle(), QStringLiteral("Сетевая статистика"));
        QVERIFY(f.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&f, "WinName")->text(), QStringLiteral("Сетевая статистика"));
        const QList<QPair<const char *, QString>> captions{
            {"Label14", QStringLiteral("Сетевой адаптер:")},
            {"Label2", QStringLiteral("Всего получено данных:")},
            {"Label3", QStringLiteral("Всего отправлено данных:")},
            {"Label4", QStringLiteral("Максимальная скорость получения данных за всё время:")},
            {"Label16", QStringLiteral("Максимальная скорость отправки данных за всё время:")},
            {"Label1", QStringLiteral("Выберите период для просмотра статистики:")},
            {"Label19", QStringLiteral("C")},
            {"Label20", QStringLiteral("по")},
            {"Label8", QStringLiteral("Получено данных за период:")},
            {"Label9", QStringLiteral("Отправлено данных за период:")},
            {"Label10", QStringLiteral("Максимальная скорость получения за период:")},
            {"Label17", QStringLiteral("Максимальная скорость отправки за период:")},
            {"BtnExport", QStringLiteral("Экспорт")},
            {"BtnImport", QStringLiteral("Импорт")},
            {"BtnOK", QStringLiteral("Закрыть")},
        };
        for (const auto &c : captions) {
            auto *label = f.findChild<TLabel *>(QString::fromLatin1(c.first));
            QVERIFY2(label, c.first);
            QCOMPARE(label->text(), c.second);
            // Each caption's rendered text must fit within its label's width.
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), c.first);
        }
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&f, "Label19")->text().at(0).unicode(), u'C'); // Latin
        // Value labels: right-aligned, 233 wide, on their caption's row,
        // the caption's text clear of the value's.
        const QList<QPair<TLabel *, TLabel *>> rows{
            {qvol::test::Control<qvol::ui::TLabel>(&f, "Label2"), qvol::test::Control<qvol::ui::TLabel>(&f, "Label5")},
            {qvol::test::Control<qvol::ui::TLabel>(&f, "Label3"), qvol::test::Control<qvol::ui::TLabel>(&f, "Label7")},
            {qvol::test::Control<qvol::ui::TLabel>(&f, "Label4"), qvol::test::Control<qvol::ui::TLabel>(&f, "Label6")},
            {qvol::test::Control<qvol::ui::TLabel>(&f, "Label16"),
             qvol::test::Control<qvol::ui::TLabel>(&f, "Label15")},
            {qvol::test::Control<qvol::ui::TLabel>(&f, "Label8"), qvol::test::Control<qvol::ui::TLabel>(&f, "Label11")},
            {qvol::test::Control<qvol::ui::TLabel>(&f, "Label9"), qvol::test::Control<qvol::ui::TLabel>(&f, "Label12")},
            {qvol::test::Control<qvol::ui::TLabel>(&f, "Label10"),
             qvol::test::Control<qvol::ui::TLabel>(&f, "Label13")},
            {qvol::test::Control<qvol::ui::TLabel>(&f, "Label17"),
             qvol::test::Control<qvol::ui::TLabel>(&f, "Label18")}};
        // A value label is right-aligned. Its text starts at its right edge minus the text's
        // width, so that point for "999.99 Гб" is compared with where the caption's text ends.
        for (const auto &[caption, value] : rows) {
            QCOMPARE(value->text(), QStringLiteral("Нет данных"));
            QCOMPARE(value->width(), 233);
            QVERIFY(value->alignment() & Qt::AlignRight);
            QCOMPARE(value->y(), caption->y());
            const int captionEnd = caption->x() + caption->fontMetrics().horizontalAdvance(caption->text());
            const int valueStart =
                value->geometry().right() - value->fontMetrics().horizontalAdvance(QStringLiteral("999.99 Гб"));
            QVERIFY2(captionEnd < valueStart, qPrintable(caption->text()));
        }
        for (QDateEdit *picker : {qvol::test::Control<QDateEdit>(&f, "DateTimePicker1"),
                                  qvol::test::Control<QDateEdit>(&f, "DateTimePicker2")}) {
            QCOMPARE(picker->displayFormat(), QStringLiteral("dd.MM.yyyy"));
            QVERIFY(picker->calendarPopup());
        }
        // Without a clock argument, the pickers start at the system's today and tomorrow, the same
        // default period init's records are written for.
        QCOMPARE(qvol::test::Control<QDateEdit>(&f, "DateTimePicker1")->date(), QDate::currentDate());
        QCOMPARE(qvol::test::Control<QDateEdit>(&f, "DateTimePicker2")->date(), QDate::currentDate().addDays(1));
        QVERIFY(!qvol::test::Control<QComboBox>(&f, "ComboBox1")->isEditable());
        QCOMPARE(qvol::test::Control<qvol::ui::TImage>(&f, "Image1")->bitmapName(), QStringLiteral("QVOL_CLOSE_1"));
        QCOMPARE(qvol::test::Control<qvol::ui::TImage>(&f, "Image2")->bitmapName(), QStringLiteral("QVOL_BUTTON_1"));
        QCOMPARE(qvol::test::Control<qvol::ui::TImage>(&f, "Image3")->bitmapName(), QStringLiteral("QVOL_BUTTON_3"));
        QCOMPARE(qvol::test::Control<qvol::ui::TImage>(&f, "Image4")->bitmapName(), QStringLiteral("QVOL_BUTTON_3"));
        // The timer is configured at 100 ms but stays idle until an end picker needs putting
        // right.
        QCOMPARE(qvol::test::Control<QTimer>(&f, "Timer1")->interval(), 100);
        QVERIFY(!qvol::test::Control<QTimer>(&f, "Timer1")->isActive());
        QCOMPARE(qvol::test::Control<qvol::ui::TShape>(&f, "Shape1")->color(), 0xCDCDCDu);
        // Focus frames: behind their control, one pixel beyond it left and
        // above, two right and below; blue at rest, orange with the focus.
        const QList<QPair<QWidget *, TShape *>> frames{
            {qvol::test::Control<QComboBox>(&f, "ComboBox1"), qvol::test::Control<qvol::ui::TShape>(&f, "Shape10")},
            {qvol::test::Control<QDateEdit>(&f, "DateTimePicker1"),
             qvol::test::Control<qvol::ui::TShape>(&f, "Shape8")},
            {qvol::test::Control<QDateEdit>(&f, "DateTimePicker2"),
             qvol::test::Control<qvol::ui::TShape>(&f, "Shape11")}};
        for (const auto &[control, frame] : frames) {
            // adjusted(-1, -1, 2, 2) moves the left and top edges out by one pixel and the right
            // and bottom edges by two.
            QCOMPARE(frame->geometry(), control->geometry().adjusted(-1, -1, 2, 2));
            QCOMPARE(frame->color(), colors::kFocusOff);
            // Focus events are sent straight to the control, so the frame switches colour without
            // the window being shown or active.
            QFocusEvent in(QEvent::FocusIn);
            QApplication::sendEvent(control, &in);
            QCOMPARE(frame->color(), colors::kFocusOn);
            QFocusEvent out(QEvent::FocusOut);
            QApplication::sendEvent(control, &out);
            QCOMPARE(frame->color(), colors::kFocusOff);
        }
    }

    void hoverButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("normal");
        QTest::addColumn<QString>("hover");
        QTest::newRow("close") << "Image1"
                               << "Image1"
                               << "QVOL_CLOSE_1"
                               << "QVOL_CLOSE_2";
        QTest::newRow("Закрыть") << "BtnOK"
                                 << "Image2"
                                 << "QVOL_BUTTON_1"
                                 << "QVOL_BUTTON_2";
        QTest::newRow("Экспорт") << "BtnExport"
                                 << "Image3"
                                 << "QVOL_BUTTON_3"
                                 << "QVOL_BUTTON_4";
        QTest::newRow("Импорт") << "BtnImport"
                                << "Image4"
                                << "QVOL_BUTTON_3"
                                << "QVOL_BUTTON_4";
    }
    void hoverButtons()
    {
        QFETCH(QString, button);
        QFETCH(QString, image);
        QFETCH(QString, normal);
        QFETCH(QString, hover);
        TForm6 f;
        auto *b = f.findChild<TLabel *>(button);
        auto *i = f.findChild<TImage *>(image);
        QVERIFY(b && i);
        // The hover image follows mouseEnter and mouseLeave from the label acting as the button,
        // not the image's own events.
        Q_EMIT b->mouseEnter();
        QCOMPARE(i->bitmapName(), hover);
        Q_EMIT b->mouseLeave();
        QCOMPARE(i->bitmapName(), normal);
    }

    void closeButtonsHide()
    {
        for (const char *name : {"Image1", "BtnOK"}) {
            TForm6 f;
            f.show();
            // Both the close image and the Закрыть button hide the window rather than leaving it
            // visible.
            Q_EMIT f.findChild<TLabel *>(QString::fromLatin1(name))->clicked();
            QVERIFY2(!f.isVisible(), name);
        }
    }

    // Showing computes; an adapter picked in the list recomputes; the
    // settings dialog selecting one does not.
    void computesWhenShownAndPicked()
    {
        TForm6 f;
        qvol::test::Control<QComboBox>(&f, "ComboBox1")->addItems({QStringLiteral("eth0"), QStringLiteral("wlan0")});
        qvol::test::Control<QComboBox>(&f, "ComboBox1")->setCurrentIndex(0);
        // Before the first showing, nothing is computed, so the labels keep their initial text.
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&f, "Label5")->text(), QStringLiteral("Нет данных"));
        // Showing computes both all-time and period figures for the current list entry.
        f.show();
        QCOMPARE(allTime(f), (QStringList{QStringLiteral("1.60 Гб"), QStringLiteral("123 Мб"),
                                          QStringLiteral("2.3 Мб/с"), QStringLiteral("99 Кб/с")}));
        QCOMPARE(period(f), (QStringList{QStringLiteral("1.50 Гб"), QStringLiteral("20 Мб"), QStringLiteral("2.3 Мб/с"),
                                         QStringLiteral("99 Кб/с")}));

        qvol::test::Control<QComboBox>(&f, "ComboBox1")->setCurrentIndex(1); // as the settings dialog does
        // setCurrentIndex alone does not recompute: Label5 still holds eth0's figure although
        // wlan0 is selected.
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&f, "Label5")->text(), QStringLiteral("1.60 Гб"));
        // Only activated, which a user's pick emits, triggers a new computation.
        Q_EMIT qvol::test::Control<QComboBox>(&f, "ComboBox1")->activated(1); // as a pick does
        QCOMPARE(allTime(f), (QStringList{QStringLiteral("2 Мб"), QStringLiteral("1 Мб"), QStringLiteral("3 Кб/с"),
                                          QStringLiteral("2 Кб/с")}));
        // With no entry selected, the adapter name is empty, so nothing matches and every figure
        // shows as zero rather than as an error.
        qvol::test::Control<QComboBox>(&f, "ComboBox1")->setCurrentIndex(-1);
        Q_EMIT qvol::test::Control<QComboBox>(&f, "ComboBox1")->activated(-1);
        QCOMPARE(allTime(f), (QStringList{QStringLiteral("0 Мб"), QStringLiteral("0 Мб"), QStringLiteral("0 Кб/с"),
                                          QStringLiteral("0 Кб/с")}));
        QCOMPARE(period(f), allTime(f));
        QVERIFY(m_messages.empty());
    }

    // The period offered first is the day of the window's clock and the
    // next; it stays while the window is reopened on later days.
    void periodOfTheClocksDay_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QStringList>("figures");
        const QStringList none{QStringLiteral("0 Мб"), QStringLiteral("0 Мб"), QStringLiteral("0 Кб/с"),
                               QStringLiteral("0 Кб/с")};
        // On 10.05.2014 the default period covers that day alone: 7, 3, 1000000.9 shown as "1000
        // Кб/с", and 5000 as "5 Кб/с".
        QTest::newRow("a recorded day, just before midnight")
            << QDateTime(QDate(2014, 5, 10), QTime(23, 59, 59)) << QDate(2014, 5, 11)
            << QStringList{QStringLiteral("7 Мб"), QStringLiteral("3 Мб"), QStringLiteral("1000 Кб/с"),
                           QStringLiteral("5 Кб/с")};
        // The end picker must roll over to the next year.
        QTest::newRow("the last day of a year")
            << QDateTime(QDate(2013, 12, 31), QTime(12, 0)) << QDate(2014, 1, 1) << none;
        QTest::newRow("a leap day") << QDateTime(QDate(2016, 2, 29), QTime(0, 0)) << QDate(2016, 3, 1) << none;
    }
    void periodOfTheClocksDay()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDate, end);
        QFETCH(QStringList, figures);
        // The window takes its dates from this manual clock, not from the system, so the rows can
        // fix any day.
        ManualClock clock(now);
        TForm6 f(clock.Clock());
        qvol::test::Control<QComboBox>(&f, "ComboBox1")->addItem(QStringLiteral("eth0"));
        qvol::test::Control<QComboBox>(&f, "ComboBox1")->setCurrentIndex(0);
        auto *start = qvol::test::Control<QDateEdit>(&f, "DateTimePicker1");
        auto *stop = qvol::test::Control<QDateEdit>(&f, "DateTimePicker2");
        // The start picker takes the clock's date, and the end picker the following day.
        QCOMPARE(start->date(), now.date());
        QCOMPARE(stop->date(), end);
        f.show();
        QCOMPARE(period(f), figures);

        // The clock advances by two days in milliseconds. The pickers still show the original
        // dates after reopening, so they are set once and not on each showing.
        clock.Advance(2 * 24 * 3600 * 1000);
        f.hide();
        f.show();
        QCOMPARE(start->date(), now.date());
        QCOMPARE(stop->date(), end);
        QCOMPARE(period(f), figures);
        QVERIFY(m_messages.empty());
    }

    // A refused import: the user reads Russian, the log gets English with
    // the file and the line.
    void refusedImportLoggedInEnglish()
    {
        TForm6 f;
        // The file's third line is a value with no key header before it, which the import must
        // refuse.
        const QString chosen = m_dirs->root() + QStringLiteral("/broken.qvolstat");
        {
            QFile file(chosen);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("REGEDIT4\n\n\"v\"=dword:1\n");
        }
        // The hook stands in for the dialog's exec: it selects the file and reports acceptance
        // without showing anything.
        TForm6::SetFileDialogHook([&](QFileDialog &d) {
            d.selectFile(chosen);
            return int(QDialog::Accepted);
        });
        // A captureless lambda is needed to convert to a QtMessageHandler function pointer, so the
        // collected lines live in a static list. It is cleared on each run.
        static QStringList logged;
        logged.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) { logged << message; });
        Q_EMIT qvol::test::Control<qvol::ui::TLabel>(&f, "BtnImport")->clicked();
        // The previous handler is restored before the checks, so failure output from QCOMPARE is
        // not swallowed into the list.
        qInstallMessageHandler(previous);
        QCOMPARE(m_messages.size(), size_t(1));
        QCOMPARE(m_messages[0].text,
                 QStringLiteral("Импорт сетевой статистики из файла «%1» не выполнен, статистика не "
                                "изменена.\nСтрока 3: значение вне ключа")
                     .arg(chosen));
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged[0].contains(chosen) && logged[0].contains(QStringLiteral("line 3: value outside a key")),
                 qPrintable(logged[0]));
        // The log line must contain no character from the Cyrillic block, so none of the Russian
        // message may leak into it.
        static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
        QVERIFY2(!logged[0].contains(cyrillic), qPrintable(logged[0]));
    }

    // An end before the start: the period is the start day, and about 100 ms
    // later the end picker shows the day after it, without a new computation.
    void endPickerPutRight()
    {
        TForm6 f;
        qvol::test::Control<QComboBox>(&f, "ComboBox1")->addItem(QStringLiteral("eth0"));
        qvol::test::Control<QComboBox>(&f, "ComboBox1")->setCurrentIndex(0);
        f.show();
        qvol::test::Control<QDateEdit>(&f, "DateTimePicker1")->setDate(QDate(2014, 5, 10));
        // Setting an end before the start computes the period as the start day alone. The picker
        // keeps the wrong date for now, and the timer is started.
        qvol::test::Control<QDateEdit>(&f, "DateTimePicker2")->setDate(QDate(2014, 5, 3));
        QCOMPARE(period(f), (QStringList{QStringLiteral("7 Мб"), QStringLiteral("3 Мб"), QStringLiteral("1000 Кб/с"),
                                         QStringLiteral("5 Кб/с")}));
        QCOMPARE(qvol::test::Control<QDateEdit>(&f, "DateTimePicker2")->date(), QDate(2014, 5, 3));
        QVERIFY(qvol::test::Control<QTimer>(&f, "Timer1")->isActive());
        // A change the timer's update would show if it recomputed.
        test::WriteRecord(m_hive, QStringLiteral("10.05.2014"), QStringLiteral("eth0"),
                          {{layout::kInData, 8},
                           {layout::kOutData, 3},
                           {layout::kMaxInSpeed, 1000000},
                           {layout::kMaxOutSpeed, 5000}});
        // The timer fires after about 100 ms. QTRY polls the event loop for up to two seconds
        // until the end picker shows the day after the start.
        QTRY_COMPARE_WITH_TIMEOUT(qvol::test::Control<QDateEdit>(&f, "DateTimePicker2")->date(), QDate(2014, 5, 11),
                                  2000);
        // The timer stops after one correction, and Label11 keeps its old "7 Мб".
        QVERIFY(!qvol::test::Control<QTimer>(&f, "Timer1")->isActive());
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&f, "Label11")->text(), QStringLiteral("7 Мб"));
        // A click on either picker computes again.
        QTest::mouseClick(qvol::test::Control<QDateEdit>(&f, "DateTimePicker1")->findChild<QLineEdit *>(),
                          Qt::LeftButton);
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&f, "Label11")->text(), QStringLiteral("8 Мб"));
        test::WriteRecord(m_hive, QStringLiteral("10.05.2014"), QStringLiteral("eth0"),
                          {{layout::kInData, 9},
                           {layout::kOutData, 3},
                           {layout::kMaxInSpeed, 1000000},
                           {layout::kMaxOutSpeed, 5000}});
        // The second picker recomputes the same way, shown by the rewritten InData of 9.
        QTest::mouseClick(qvol::test::Control<QDateEdit>(&f, "DateTimePicker2")->findChild<QLineEdit *>(),
                          Qt::LeftButton);
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&f, "Label11")->text(), QStringLiteral("9 Мб"));
        // Same dates: an empty period.
        qvol::test::Control<QDateEdit>(&f, "DateTimePicker2")->setDate(QDate(2014, 5, 10));
        QCOMPARE(period(f), (QStringList{QStringLiteral("0 Мб"), QStringLiteral("0 Мб"), QStringLiteral("0 Кб/с"),
                                         QStringLiteral("0 Кб/с")}));
    }

    // A value the computation cannot read: an error box naming it; what was
    // not computed keeps its text; repaired, the next showing is complete.
    void unreadableValue()
    {
        TRegistry reg(m_hive);
        const QString record = layout::StatisticsRecordKey(QStringLiteral("10.05.2014"), QStringLiteral("eth0"));
        reg.OpenKey(record, true);
        // The OutData of the 10.05.2014 eth0 record becomes a string, which the computation cannot
        // read.
        reg.WriteString(layout::kOutData, QStringLiteral("3"));
        reg.CloseKey();
        TForm6 f;
        qvol::test::Control<QComboBox>(&f, "ComboBox1")->addItem(QStringLiteral("eth0"));
        qvol::test::Control<QComboBox>(&f, "ComboBox1")->setCurrentIndex(0);
        f.show();
        // Exactly one error box appears on showing, and it names the unreadable value.
        QCOMPARE(m_messages.size(), size_t(1));
        QCOMPARE(m_messages[0].kind, MsgKind::Error);
        QVERIFY(m_messages[0].text.contains(layout::kOutData));
        // The all-time labels and the today-based period labels both keep "Нет данных". The period
        // is not computed after the all-time computation fails.
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&f, "Label5")->text(), QStringLiteral("Нет данных"));
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&f, "Label11")->text(), QStringLiteral("Нет данных"));

        reg.OpenKey(record, true);
        reg.WriteFloat(layout::kOutData, 3);
        reg.CloseKey();
        f.hide();
        // After the repair, reopening computes everything again without a new message.
        f.show();
        QCOMPARE(m_messages.size(), size_t(1));
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&f, "Label5")->text(), QStringLiteral("1.60 Гб"));
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&f, "Label11")->text(), QStringLiteral("1.50 Гб"));
    }

    // The two dialogs as the user meets them, and a cancel that does nothing.
    // They exist from their first use on, not before.
    void dialogs()
    {
        TForm6 f;
        // No file dialog exists until a button first needs one.
        QVERIFY(f.findChildren<QFileDialog *>().isEmpty());
        // Rejecting in the hook stands in for the user cancelling, and the dialogs are still
        // created.
        TForm6::SetFileDialogHook([](QFileDialog &) { return int(QDialog::Rejected); });
        Q_EMIT qvol::test::Control<qvol::ui::TLabel>(&f, "BtnExport")->clicked();
        Q_EMIT qvol::test::Control<qvol::ui::TLabel>(&f, "BtnImport")->clicked();
        const QList<QPair<QFileDialog *, QString>> dialogs{
            {qvol::test::Control<QFileDialog>(&f, "SaveDialog1"),
             QStringLiteral("Укажите путь, куда нужно сохранить файл статистики Quorvane Ostrelink")},
            {qvol::test::Control<QFileDialog>(&f, "OpenDialog1"),
             QStringLiteral("Укажите путь к файлу статистики Quorvane Ostrelink")}};
        for (const auto &[dialog, title] : dialogs) {
            QCOMPARE(dialog->windowTitle(), title);
            QCOMPARE(dialog->defaultSuffix(), QStringLiteral("qvolstat"));
            QCOMPARE(dialog->nameFilters(),
                     (QStringList{QStringLiteral("Файл статистики Quorvane Ostrelink (.qvolstat) (*.qvolstat)"),
                                  QStringLiteral("Все файлы (*.*) (*)")}));
            // The save dialog does not ask before overwriting an existing file.
            QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite));
            QVERIFY(dialog->testOption(QFileDialog::HideNameFilterDetails));
        }
        QCOMPARE(qvol::test::Control<QFileDialog>(&f, "SaveDialog1")->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(qvol::test::Control<QFileDialog>(&f, "OpenDialog1")->acceptMode(), QFileDialog::AcceptOpen);

        // Each showing proposes "Statistics1", also after a cancel.
        QStringList proposed;
        // The hook records the file name field's text, or "?" if the field is not found, then
        // types a different name and cancels.
        TForm6::SetFileDialogHook([&](QFileDialog &d) {
            auto *name = d.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            proposed << (name ? name->text() : QStringLiteral("?"));
            d.selectFile(QStringLiteral("typed but cancelled"));
            return int(QDialog::Rejected);
        });
        Q_EMIT qvol::test::Control<qvol::ui::TLabel>(&f, "BtnExport")->clicked();
        Q_EMIT qvol::test::Control<qvol::ui::TLabel>(&f, "BtnImport")->clicked();
        Q_EMIT qvol::test::Control<qvol::ui::TLabel>(&f, "BtnExport")->clicked();
        // All three showings, including the one after a typed and cancelled name, propose
        // "Statistics1".
        QCOMPARE(proposed, QStringList(3, QStringLiteral("Statistics1")));
        QVERIFY(m_messages.empty());
        // Cancelling writes no file and shows no message.
        QCOMPARE(QDir(m_dirs->root()).entryList(QDir::Files), QStringList());
    }

    // Export: the whole statistics key into the chosen file, ".qvolstat"
    // added to a bare name, success said only on success.
    void exportThroughTheButton()
    {
        TForm6 f;
        QString chosen = m_dirs->root() + QStringLiteral("/my stats");
        TForm6::SetFileDialogHook([&](QFileDialog &d) {
            // A bare name without a suffix is chosen. The dialog's default suffix makes the file
            // "my stats.qvolstat".
            d.selectFile(chosen);
            return int(QDialog::Accepted);
        });
        Q_EMIT qvol::test::Control<qvol::ui::TLabel>(&f, "BtnExport")->clicked();
        QCOMPARE(m_messages.size(), size_t(1));
        QCOMPARE(m_messages[0].text, kExportDone);
        QCOMPARE(m_messages[0].kind, MsgKind::Information);
        const QByteArray bytes = test::FileBytes(chosen + QStringLiteral(".qvolstat"));
        // The file starts with the UTF-16LE byte-order mark and then "Win" in UTF-16LE.
        QVERIFY(bytes.startsWith("\xFF\xFE"
                                 "W\0i\0n\0"));
        // Decoding starts after the two-byte mark, reading (size - 2) / 2 UTF-16 code units.
        const QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        // Lines end in CRLF, and values are written in hex form under each day's adapter key.
        QVERIFY(text.contains(QStringLiteral("\\Statistics\\10.05.2014\\eth0]\r\n\"InData\"=hex:")));

        // A place that cannot be written: an error box, no success.
        chosen = m_dirs->root() + QStringLiteral("/my stats.qvolstat/inside.qvolstat");
        Q_EMIT qvol::test::Control<qvol::ui::TLabel>(&f, "BtnExport")->clicked();
        QCOMPARE(m_messages.size(), size_t(2));
        QCOMPARE(m_messages[1].kind, MsgKind::Error);
        QVERIFY(m_messages[1].text.contains(chosen));
        // The failed export leaves the earlier file byte for byte as it was.
        QCOMPARE(test::FileBytes(m_dirs->root() + QStringLiteral("/my stats.qvolstat")), bytes);
    }

    // Import: success only when the whole file went in, and the figures
    // follow at once; a hostile or unreadable file is refused with its line
    // and changes nothing.
    void importThroughTheButton()
    {
        TForm6 f;
        qvol::test::Control<QComboBox>(&f, "ComboBox1")->addItem(QStringLiteral("eth0"));
        qvol::test::Control<QComboBox>(&f, "ComboBox1")->setCurrentIndex(0);
        f.show();
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&f, "Label5")->text(), QStringLiteral("1.60 Гб"));
        // The full key path that the file's headers must fall under to be accepted.
        const QString stats =
            QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvane Group\\Quorvane Ostrelink\\Statistics");
        QString chosen;
        TForm6::SetFileDialogHook([&](QFileDialog &d) {
            d.selectFile(chosen);
            return int(QDialog::Accepted);
        });

        // Writes the import file as UTF-8 text and points the dialog hook at it through chosen.
        const auto write = [&](const QString &name, const QString &text) {
            chosen = m_dirs->root() + u'/' + name;
            QFile file(chosen);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text.toUtf8());
        };
        write(QStringLiteral("hostile.qvolstat"),
              QStringLiteral("REGEDIT4\n\n[%1\\01.01.2014\\eth0]\n\"InData\"=hex:00,00,00,00,00,00,59,40\n\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                             "\"QVOL\"=\"/tmp/x\"\n")
                  .arg(stats));
        Q_EMIT qvol::test::Control<qvol::ui::TLabel>(&f, "BtnImport")->clicked();
        QCOMPARE(m_messages.size(), size_t(1));
        QCOMPARE(m_messages[0].kind, MsgKind::Error);
        QVERIFY2(m_messages[0].text.contains(QStringLiteral("Строка 6: ключ")), qPrintable(m_messages[0].text));
        QVERIFY(m_messages[0].text.contains(chosen));
        TRegistry reg(m_hive);
        QVERIFY(!reg.KeyExists(layout::kRunKey));
        QVERIFY(!reg.KeyExists(layout::DayKey(QStringLiteral("01.01.2014"))));
        // The figures stay as they were after a refusal.
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&f, "Label5")->text(), QStringLiteral("1.60 Гб"));

        // A file that does not exist is refused with an error naming its path.
        chosen = m_dirs->root() + QStringLiteral("/missing.qvolstat");
        Q_EMIT qvol::test::Control<qvol::ui::TLabel>(&f, "BtnImport")->clicked();
        QCOMPARE(m_messages.size(), size_t(2));
        QCOMPARE(m_messages[1].kind, MsgKind::Error);
        QVERIFY(m_messages[1].text.contains(chosen));

        write(
            QStringLiteral("good.qvolstat"),
            QStringLiteral("REGEDIT4\n\n[%1\\01.01.2014\\eth0]\n\"InData\"=hex:00,00,00,00,00,00,59,40\n").arg(stats));
        // The same day as in the hostile file, alone this time, is accepted, and the labels update
        // at once.
        Q_EMIT qvol::test::Control<qvol::ui::TLabel>(&f, "BtnImport")->clicked();
        QCOMPARE(m_messages.size(), size_t(3));
        QCOMPARE(m_messages[2].text, kImportDone);
        QCOMPARE(m_messages[2].kind, MsgKind::Information);
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&f, "Label5")->text(), QStringLiteral("1.70 Гб")); // 1607 + 100
    }

private:
    std::unique_ptr<test::ScopedUserDirs> m_dirs;
    QString m_hive;
    std::vector<Message> m_messages;
};

// The window's widgets need a full QApplication, unlike the GUI-less statistics test.
QTEST_MAIN(TestStatisticsWindow)
#include "tst_statistics_window.moc"
