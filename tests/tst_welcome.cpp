// The welcome window shown at the very first start.
#include "TestSupport.h"

#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/ui/Unit3.h"

#include <QtTest>

using namespace qvol;

// Each slot builds its own TForm3, so no window state carries over between tests; m_dirs lives as
// long as the test object and so spans every slot.
class TestWelcome : public QObject {
    Q_OBJECT
    test::ScopedUserDirs m_dirs;

private Q_SLOTS:
    void contents()
    {
        TForm3 form;
        // The form's size and caption are fixed values, compared exactly.
        QCOMPARE(form.size(), QSize(359, 215));
        QCOMPARE(form.windowTitle(), QStringLiteral("Quorvane Ostrelink"));
        auto *label = form.findChild<ui::TLabel *>(QStringLiteral("Label1"));
        QVERIFY(label);
        QVERIFY(label->wordWrap());
        // The text is matched character for character, including the two trailing spaces, so any
        // edit to the wording or spacing fails here.
        QCOMPARE(label->text(),
                 QStringLiteral("Вас приветствует Quorvane Ostrelink. Теперь Вы можете следить в реальном времени за "
                                "состоянием подключения к сети Интернет, а также получать информацию об этом "
                                "подключении.  "));
        // These two labels carry their own object names as text.
        QCOMPARE(form.findChild<ui::TLabel *>(QStringLiteral("WindowMode"))->text(), QStringLiteral("WindowMode"));
        QCOMPARE(form.findChild<ui::TLabel *>(QStringLiteral("NotName"))->text(), QStringLiteral("NotName"));
        auto *button = test::Control<ui::TImage>(&form, "Image2");
        auto *hover = test::Control<ui::TImage>(&form, "Image3");
        // The bitmap names are checked before showing, since the pictures themselves are only
        // decoded while the form is visible.
        QCOMPARE(button->bitmapName(), QStringLiteral("QVOL_BUTTON_1"));
        QCOMPARE(hover->bitmapName(), QStringLiteral("QVOL_BUTTON_2"));
        // Decoded while shown, dropped while hidden.
        QVERIFY(button->pixmap().isNull());
        form.show();
        QVERIFY(!button->pixmap().isNull());
        // Only the visible picture is decoded on show: Image3 stays null until hover makes it
        // visible.
        QVERIFY(hover->pixmap().isNull()); // the hover picture, hidden
        form.hide();
        QVERIFY(button->pixmap().isNull());
    }

    void hoverSwapsTheButtonPictures()
    {
        TForm3 form;
        form.show();
        auto *button = test::Control<ui::TImage>(&form, "Image2");
        auto *hovered = test::Control<ui::TImage>(&form, "Image3");
        QVERIFY(button->isVisible());
        QVERIFY(!hovered->isVisible());
        // The signal is emitted directly instead of moving a real cursor; the form answers it by
        // hiding Image2 and showing Image3.
        Q_EMIT button->mouseEnter();
        QVERIFY(!button->isVisible());
        QVERIFY(hovered->isVisible());
        // The leave comes from the hovered picture, because after the swap it is the one under the
        // cursor.
        Q_EMIT hovered->mouseLeave();
        QVERIFY(button->isVisible());
        QVERIFY(!hovered->isVisible());
    }

    // In welcome mode the button only hides the window: no rule is touched.
    void buttonDismissesTheWelcome()
    {
        TForm3 form;
        form.show();
        // Hover first so that the click goes to Image3, the picture a user would actually see
        // under the cursor.
        Q_EMIT test::Control<ui::TImage>(&form, "Image2")->mouseEnter();
        QTest::mouseClick(test::Control<ui::TImage>(&form, "Image3"), Qt::LeftButton);
        QVERIFY(!form.isVisible());
        // The notifications key staying absent shows that dismissing the welcome writes no
        // setting.
        QVERIFY(!TRegistry().KeyExists(layout::kNotificationsKey));
        // The caption never takes the mouse from the button under it.
        QVERIFY(test::Control<ui::TLabel>(&form, "Button")->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
};

QTEST_MAIN(TestWelcome)
#include "tst_welcome.moc"
