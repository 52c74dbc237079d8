// The notification window that shows a firing rule: what it shows, the
// dismissal that silences the rule for its day or month, its sound, and the
// sampler's notice handed over from another thread.
#include "RuleRig.h"
#include "TestSupport.h"

#include "platform/Sound.h"
#include "shell/ui/Forms.h"
#include "shell/ui/SamplerWiring.h"
#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/Rules.h"
#include "traffic/ui/Unit3.h"

#include <QLabel>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace qvol;
using test::At;
using test::WriteRecord;
using test::WriteRule;

namespace {

std::optional<RawValue> RuleValue(const QString &rule, const QString &name)
{
    TRegistry reg;
    if (!reg.OpenKey(layout::NotificationRuleKey(rule), false))
        return std::nullopt;
    auto v = reg.ReadRaw(name);
    reg.CloseKey();
    return v;
}

// The user's dismissal: the pointer moves onto the button, which shows its
// hovered picture, and clicks it.
void ClickOk(TForm3 &form)
{
    Q_EMIT test::Control<ui::TImage>(&form, "Image2")->mouseEnter();
    QTest::mouseClick(test::Control<ui::TImage>(&form, "Image3"), Qt::LeftButton);
}

} // namespace

// Tests of the TForm3 notice window. The member ScopedUserDirs lives as long as the test object;
// each test that writes opens its own ScopedUserDirs on top of it, so rules and markers start
// empty in every test.
class TestRuleNotice : public QObject {
    Q_OBJECT
    test::ScopedUserDirs m_processDirs;

private Q_SLOTS:
    // Runs after every test. soundOncePerShowing installs a hook that captures its local list by
    // reference; clearing the hook here keeps later tests from calling into a list that no longer
    // exists.
    void cleanup() { SetSoundHook({}); }

    // Click times sit on both sides of a boundary, at 23:59:59 and at 00:00:01 on the next day or
    // year. The marker must follow the click's clock. A day marker is stored as dd.MM.yyyy text,
    // and a month marker as the month number alone, so a click on 01.01.2015 stores 1.
    void windowModes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QDateTime>("clickTime");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("per day") << kDayNoticeMode << At(2014, 9, 5, 23, 59, 59) << layout::kRuleDayMark
                                 << QVariant(QStringLiteral("05.09.2014"));
        QTest::newRow("per day, dismissed after midnight")
            << kDayNoticeMode << At(2014, 9, 6, 0, 0, 1) << layout::kRuleDayMark
            << QVariant(QStringLiteral("06.09.2014"));
        QTest::newRow("per month") << kMonthNoticeMode << At(2014, 9, 30, 23, 59, 59) << layout::kRuleMonthMark
                                   << QVariant(9);
        QTest::newRow("per month, dismissed in the next year")
            << kMonthNoticeMode << At(2015, 1, 1, 0, 0, 1) << layout::kRuleMonthMark << QVariant(1);
    }
    // A notice fills the window; the button writes the rule's marker of the
    // click time, and the rule stays silent for that day or month.
    void windowModes()
    {
        QFETCH(QString, mode);
        QFETCH(QDateTime, clickTime);
        QFETCH(QString, marker);
        QFETCH(QVariant, value);
        test::ScopedUserDirs dirs;
        // Rule fields are name|adapter|period|condition|count|CD|CM. The day mode gets period 0
        // and the month mode period 1, both with a threshold of 1, so each rule fires until it is
        // dismissed.
        WriteRule(mode == kDayNoticeMode ? QStringLiteral("r|eth0|0|0|1||") : QStringLiteral("r|eth0|1|0|1||"));
        // A stored record of 5 for the click date keeps the rule above its threshold. The
        // empty-result check at the end therefore shows the marker's effect, not a lack of
        // traffic.
        WriteRecord(DateKey(clickTime.date()) + QStringLiteral("|eth0|5|0"));
        TForm3 form;
        form.SetClock([clickTime] { return clickTime; });
        // The text holds markup on purpose. Label1 must show it literally, which is why its text
        // format is checked to be PlainText.
        form.ShowNotification({QStringLiteral("r"), mode, QStringLiteral("текст <b>как есть</b>")});
        QVERIFY(form.isVisible());
        QCOMPARE(test::Control<QLabel>(&form, "Label1")->text(), QStringLiteral("текст <b>как есть</b>"));
        QCOMPARE(test::Control<ui::TLabel>(&form, "Label1")->textFormat(), Qt::PlainText);
        QCOMPARE(test::Control<QLabel>(&form, "WindowMode")->text(), mode);
        QCOMPARE(test::Control<QLabel>(&form, "NotName")->text(), QStringLiteral("r"));
        ClickOk(form);
        QVERIFY(!form.isVisible());
        // The marker has to exist after the click. An integer row expects a REG_DWORD whose bytes
        // read as a little-endian qint32. A string row compares the stored data decoded by
        // RegStringText.
        const auto stored = RuleValue(QStringLiteral("r"), marker);
        QVERIFY(stored);
        if (value.typeId() == QMetaType::Int) {
            QCOMPARE(stored->type, quint32(REG_DWORD));
            QCOMPARE(qFromLittleEndian<qint32>(stored->data.constData()), value.toInt());
        } else {
            QCOMPARE(RegStringText(stored->data), value.toString());
        }
        TRegistry reg;
        // Evaluates with the click time and 5 received today. An empty result means the marker
        // just written silences the rule for that day or month.
        QVERIFY(FiringRules(reg, QStringLiteral("eth0"), clickTime, DayTotals{5, 0}, nullptr).empty());
    }

    // A show() without a notice is the welcome. Dismissing it writes no rule key, not even one
    // named after the NotName label. A notice for the rule "gone", which was never stored, does
    // not create its key on dismissal either.
    void dismissingTheWelcomeOrAVanishedRuleWritesNothing()
    {
        test::ScopedUserDirs dirs;
        TForm3 form;
        form.show();
        ClickOk(form);
        QVERIFY(!form.isVisible());
        QVERIFY(!TRegistry().KeyExists(layout::NotificationRuleKey(QStringLiteral("NotName"))));

        form.ShowNotification({QStringLiteral("gone"), kDayNoticeMode, QStringLiteral("x")});
        ClickOk(form);
        QVERIFY(!form.isVisible());
        QVERIFY(!TRegistry().KeyExists(layout::NotificationRuleKey(QStringLiteral("gone"))));
    }

    // Only a stored integer 1 turns sounds on. A missing value, 0, 2, or the string "1" all leave
    // them off.
    void soundOncePerShowing_data()
    {
        QTest::addColumn<QVariant>("sounds"); // invalid: absent
        QTest::addColumn<int>("played");      // after two showings with two notices each
        QTest::newRow("on") << QVariant(1) << 2;
        QTest::newRow("off") << QVariant(0) << 0;
        QTest::newRow("absent") << QVariant() << 0;
        QTest::newRow("2 is not 1") << QVariant(2) << 0;
        QTest::newRow("unreadable") << QVariant(QStringLiteral("1")) << 0;
    }
    void soundOncePerShowing()
    {
        QFETCH(QVariant, sounds);
        QFETCH(int, played);
        test::ScopedUserDirs dirs;
        if (sounds.isValid()) {
            TRegistry reg;
            reg.OpenKey(layout::kProductKey, true);
            if (sounds.typeId() == QMetaType::Int)
                reg.WriteInteger(layout::kSounds, sounds.toInt());
            else
                reg.WriteString(layout::kSounds, sounds.toString());
            reg.CloseKey();
        }
        QStringList names;
        // Records every sound name the window asks for. The form plays through this hook, and
        // cleanup clears it.
        SetSoundHook([&](const QString &n) { names << n; });
        TForm3 form;
        // The welcome plays nothing.
        form.show();
        form.hide();
        QCOMPARE(names, QStringList());
        // Each showing gets two notices, and the second replaces the first in the window. With
        // sounds on, the hook hears one sound per showing, so two showings give two entries. The
        // earlier welcome adds none.
        for (int showing = 0; showing < 2; ++showing) {
            form.ShowNotification({QStringLiteral("a"), kDayNoticeMode, QStringLiteral("x")});
            form.ShowNotification({QStringLiteral("b"), kMonthNoticeMode, QStringLiteral("y")});
            QCOMPARE(test::Control<QLabel>(&form, "NotName")->text(), QStringLiteral("b"));
            form.hide();
        }
        QCOMPARE(names, QStringList(played, QStringLiteral("QVOL_SOUND_3")));
    }

    // The sampler's notice is shown through the synchronous hand-over: when
    // the call returns on the sampler's thread, the window shows it.
    void noticesAreShownThroughTheHandOver()
    {
        // Form3 is the window that ShowRuleNotice delivers to. The test sets it to the local form
        // and resets it to nullptr before the form is destroyed.
        test::ScopedUserDirs dirs;
        TForm3 form;
        Form3 = &form;
        std::atomic<bool> done{false};
        bool shownWhenReturned = false;
        QString textWhenReturned;
        const QLabel *message = test::Control<QLabel>(&form, "Label1");
        // The worker stands in for the sampler's thread. It reads the window state right after
        // ShowRuleNotice returns, so the check proves the hand-over finished before the call came
        // back.
        std::thread worker([&] {
            ui::ShowRuleNotice({QStringLiteral("r"), kMonthNoticeMode, QStringLiteral("m")});
            shownWhenReturned = form.isVisible();
            textWhenReturned = message->text();
            done = true;
        });
        // The worker is joined only after done turns true. QTRY_VERIFY_WITH_TIMEOUT keeps
        // processing the main thread's events, and the synchronous hand-over needs those events to
        // complete while the worker waits. The flag is atomic because two threads touch it.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
        worker.join();
        Form3 = nullptr;
        QVERIFY(shownWhenReturned);
        QCOMPARE(textWhenReturned, QStringLiteral("m"));
        QCOMPARE(test::Control<QLabel>(&form, "WindowMode")->text(), kMonthNoticeMode);
    }
};

QTEST_MAIN(TestRuleNotice)
#include "tst_rule_notice.moc"
