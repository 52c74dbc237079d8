// The About window: its fixed contents, the link to the maker's site and
// the close image.
#include "TestSupport.h"

#include "BuildSettings.h"
#include "platform/ui/Desktop.h"
#include "settings/ui/Unit5.h"

#include <QHeaderView>
#include <QtTest>

using namespace qvol::ui;
using qvol::test::Control;

namespace {

// The window's controls, found by name.
struct AboutControls {
    // Looks up each control once, by object name, under the form it is given. The struct keeps
    // plain pointers into that form, so each test builds it after the form on the stack and lets
    // it go before the form.
    explicit AboutControls(const TForm5 &f)
        : Image1(Control<TImage>(&f, "Image1")), Label1(Control<TLabel>(&f, "Label1")),
          Label2(Control<TLabel>(&f, "Label2")), Image2(Control<TImage>(&f, "Image2")),
          ListView1(Control<QTreeWidget>(&f, "ListView1")), Label3(Control<TLabel>(&f, "Label3")),
          Label4(Control<TLabel>(&f, "Label4"))
    {
    }
    TImage *Image1;
    TLabel *Label1;
    TLabel *Label2;
    TImage *Image2;
    QTreeWidget *ListView1;
    TLabel *Label3;
    TLabel *Label4;
};

} // namespace

class TestAbout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test function. It puts back an empty hook so that the lambda installed by
    // linkOpensMakerSite, which refers to that test's local list, is not left in place for later
    // tests.
    void cleanup() { SetOpenWebPageHook({}); }
    void windowAndTexts();
    void moduleList();
    void linkOpensMakerSite();
    void closeAndShowAgain();
};

void TestAbout::windowAndTexts()
{
    TForm5 f;
    const AboutControls c(f);
    QCOMPARE(f.size(), QSize(502, 377));
    QCOMPARE(f.windowTitle(), QStringLiteral("О Программе"));
    QVERIFY(f.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(c.Label1->text(), QStringLiteral("Quorvane Ostrelink"));
    // The product name must fit the label's own width; a label narrower than its text would cut
    // the name off.
    QVERIFY(c.Label1->fontMetrics().horizontalAdvance(c.Label1->text()) <= c.Label1->width());
    // Label2 has no text and spans most of the top. Together with the stacking checks below, it is
    // the area over the title that drags the frameless window.
    QCOMPARE(c.Label2->geometry(), QRect(16, 8, 478, 81));
    QCOMPARE(c.Label2->text(), QString());
    QCOMPARE(c.Image1->size(), QSize(33, 33));
    QCOMPARE(c.Image2->bitmapName(), QStringLiteral("QVOL_CLOSE_1"));
    QCOMPARE(c.Label3->text(), QString::fromUtf8(qvol::build::kWebHost));
    QCOMPARE(c.Label3->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(c.Label4->text().contains(QStringLiteral("©")));
    QVERIFY(c.Label4->alignment() & Qt::AlignRight);
    // Label4 sits in the bottom right corner and Label3 in the bottom left. For the 502x377 form,
    // Label4's right edge must pass 472 and both bottoms must pass 317.
    QVERIFY(c.Label4->geometry().right() > f.width() - 30 && c.Label4->geometry().bottom() > f.height() - 60);
    QVERIFY(c.Label3->geometry().left() < 30 && c.Label3->geometry().bottom() > f.height() - 60);
    QVERIFY(!c.Label3->geometry().intersects(c.Label4->geometry()));
    // the close image lies above the drag area, which lies above the title
    const QObjectList &kids = f.children();
    // Qt stacks a later sibling above an earlier one, so the order of the form's children gives
    // the painting and hit order.
    QVERIFY(kids.indexOf(c.Image2) > kids.indexOf(c.Label2));
    QVERIFY(kids.indexOf(c.Label2) > kids.indexOf(c.Label1));
    // QVERIFY2 names the control that is missing, or that is not a widget, instead of failing on a
    // null pointer further down.
    for (const char *name : {"Image1", "Label1", "Label2", "Image2", "ListView1", "Label3", "Label4"})
        QVERIFY2(f.findChild<QWidget *>(QString::fromLatin1(name)), name);
}

void TestAbout::moduleList()
{
    TForm5 f;
    const AboutControls c(f);
    QTreeWidget *l = c.ListView1;
    QCOMPARE(l->columnCount(), 2);
    QCOMPARE(l->headerItem()->text(0), QStringLiteral("Модуль"));
    QCOMPARE(l->headerItem()->text(1), QStringLiteral("Версия"));
    // The two column widths, 400 + 70 = 470, fit inside the list.
    QCOMPARE(l->columnWidth(0), 400);
    QCOMPARE(l->columnWidth(1), 70);
    const QStringList rows[] = {
        {"Quorvane Ostrelink", "1.4"}, {"Quorvane Traffic Module", "1.1"}, {"Quorvane Resolver Module", "1.1"}};
    QCOMPARE(l->topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(l->topLevelItem(i)->text(0), rows[i][0]);
        QCOMPARE(l->topLevelItem(i)->text(1), rows[i][1]);
    }
    QCOMPARE(l->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(l->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(!l->rootIsDecorated());
    // the selection keeps its colour without the focus
    QCOMPARE(l->palette().color(QPalette::Inactive, QPalette::Highlight),
             l->palette().color(QPalette::Active, QPalette::Highlight));

    // a double click edits nothing
    f.show();
    // The row rectangle and the click below need the view laid out on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QRect r = l->visualItemRect(l->topLevelItem(1));
    // A double click in the middle of the second row must only select it: the name is unchanged,
    // no editor is open, and exactly one row is selected.
    QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(l->topLevelItem(1)->text(0), QStringLiteral("Quorvane Traffic Module"));
    QVERIFY(!l->isPersistentEditorOpen(l->topLevelItem(1)));
    QCOMPARE(l->selectedItems().size(), 1);
}

void TestAbout::linkOpensMakerSite()
{
    QList<QUrl> opened;
    // The hook records the URL in place of opening a web page, so nothing leaves the test.
    SetOpenWebPageHook([&](const QUrl &u) { opened << u; });
    TForm5 f;
    const AboutControls c(f);
    f.show();
    QTest::mouseClick(c.Label3, Qt::LeftButton, {}, c.Label3->rect().center());
    QCOMPARE(opened, QList<QUrl>{MakerPage()});
    // The host of the opened page is the same text the label shows.
    QCOMPARE(opened[0].host(), QString::fromUtf8(qvol::build::kWebHost));
    QVERIFY(f.isVisible());
    // other buttons open nothing
    QTest::mouseClick(c.Label3, Qt::RightButton, {}, c.Label3->rect().center());
    // The right click added nothing: still only the left click's URL.
    QCOMPARE(opened.size(), 1);
}

void TestAbout::closeAndShowAgain()
{
    TForm5 f;
    const AboutControls c(f);
    f.show();
    // The enter and leave events are sent straight to the image, so no real pointer is needed to
    // see it swap to its hover picture and back.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(c.Image2, &enter);
    QCOMPARE(c.Image2->bitmapName(), QStringLiteral("QVOL_CLOSE_2"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(c.Image2, &leave);
    QCOMPARE(c.Image2->bitmapName(), QStringLiteral("QVOL_CLOSE_1"));

    // a right click on the close image does not close
    QTest::mouseClick(c.Image2, Qt::RightButton, {}, c.Image2->rect().center());
    QVERIFY(f.isVisible());
    QTest::mouseClick(c.Image2, Qt::LeftButton, {}, c.Image2->rect().center());
    QVERIFY(!f.isVisible());
    // Closing only hid the window: the same form shows again with its list and texts still filled
    // in.
    f.show();
    QCOMPARE(c.ListView1->topLevelItemCount(), 3);
    QCOMPARE(c.Label1->text(), QStringLiteral("Quorvane Ostrelink"));
}

// QTEST_MAIN rather than the GUI-less variant, because the tests make and show widgets.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"
