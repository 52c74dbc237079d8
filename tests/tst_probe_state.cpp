// The connection state decided from a probe cycle's outcome, and how the
// windows show it.
#include "TestSupport.h"
#include "TrayState.h"

#include "platform/IcmpClient.h"
#include "platform/Sound.h"
#include "platform/ui/Dialogs.h"
#include "probe/Ping.h"
#include "probe/ProbeState.h"
#include "probe/ui/Unit2.h"
#include "shell/ui/Forms.h"
#include "shell/ui/ProbeWiring.h"
#include "shell/ui/Unit1.h"
#include "shell/ui/Unit7.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "store/Settings.h"

#include <QSignalSpy>
#include <QtTest>

using namespace qvol;

Q_DECLARE_METATYPE(qvol::ConnectionState)
Q_DECLARE_METATYPE(std::optional<qvol::StateIcon>)

namespace {
const QString kLogConnected = probe_text::kConnected;
const QString kLogDisconnected = probe_text::kDisconnected;
} // namespace

class TestProbeState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void decisionTable_data();
    void decisionTable();
    void displayOfEachState_data();
    void displayOfEachState();
    void latencyOnlyWhileMainWindowShown();
    void logLineFormat();

    void showProbeResultAppliesToWindows();
    void dnsErrorLookWithoutLogLine();
    void hiddenMainWindowKeepsLatency();
    void quietCyclesLeaveTheWindowsAlone();
    void notPermittedToldOnceAndUnanswered();
    void unreadableSettingLoggedOnce();
    void eventLogWindow();
    void soundWrittenToPrivateFile();

private:
    void makeForms();

    // The store and the per-user lock of the main window live here.
    std::unique_ptr<test::ScopedUserDirs> m_dirs;
};

void TestProbeState::initTestCase()
{
    m_dirs = std::make_unique<test::ScopedUserDirs>();
    ui::SetMessageHook([](const QString &text, ui::MsgKind) {
        qWarning("unexpected message box: %s", qPrintable(text));
        return QMessageBox::Ok;
    });
}

// target (name host?), answer, S before, D before → state, D, log text,
// visible icon, balloon icon, sound (sounds enabled).
void TestProbeState::decisionTable_data()
{
    QTest::addColumn<bool>("nameHost");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<ConnectionState>("before");
    QTest::addColumn<bool>("dBefore");
    QTest::addColumn<ConnectionState>("after");
    QTest::addColumn<bool>("dAfter");
    QTest::addColumn<QString>("logText");
    QTest::addColumn<std::optional<StateIcon>>("icon");
    QTest::addColumn<std::optional<StateIcon>>("balloon");
    QTest::addColumn<QString>("sound");

    using I = std::optional<StateIcon>;
    const I none;
    const I conn = StateIcon::Connected, disc = StateIcon::Disconnected, dns = StateIcon::DnsError;
    const QString s1 = probe_text::kSoundConnected, s2 = probe_text::kSoundDisconnected;

    // address host answers
    QTest::newRow("addr yes, Unknown") << false << true << Unknown << true << Connected << true << kLogConnected << conn
                                       << conn << s1;
    QTest::newRow("addr yes, Disconnected")
        << false << true << Disconnected << true << Connected << true << kLogConnected << conn << conn << s1;
    QTest::newRow("addr yes, Connected") << false << true << Connected << true << Connected << true << QString() << conn
                                         << none << QString();
    QTest::newRow("addr yes, Connected, D false")
        << false << true << Connected << false << Connected << false << QString() << dns << none << QString();
    QTest::newRow("addr yes, Disconnected, D false: balloon of hidden icon")
        << false << true << Disconnected << false << Connected << false << kLogConnected << dns << conn << s1;
    // address host silent
    QTest::newRow("addr no, Unknown") << false << false << Unknown << true << Disconnected << true << kLogDisconnected
                                      << disc << disc << s2;
    QTest::newRow("addr no, Connected") << false << false << Connected << true << Disconnected << true
                                        << kLogDisconnected << disc << disc << s2;
    QTest::newRow("addr no, Connected, D false")
        << false << false << Connected << false << Disconnected << false << kLogDisconnected << disc << disc << s2;
    QTest::newRow("addr no, Disconnected")
        << false << false << Disconnected << true << Disconnected << true << QString() << none << none << QString();
    // name host answers
    QTest::newRow("name yes, Unknown") << true << true << Unknown << true << Connected << true << kLogConnected << conn
                                       << conn << s1;
    QTest::newRow("name yes, Disconnected, D false")
        << true << true << Disconnected << false << Connected << true << kLogConnected << conn << conn << s1;
    QTest::newRow("name yes, Connected, D false: DNS recovers")
        << true << true << Connected << false << Connected << true << QString() << conn << none << QString();
    // name host silent: the state stays, D falls
    QTest::newRow("name no, Connected") << true << false << Connected << true << Connected << false << QString() << dns
                                        << none << QString();
    QTest::newRow("name no, Disconnected")
        << true << false << Disconnected << true << Disconnected << false << QString() << none << none << QString();
    QTest::newRow("name no, Unknown") << true << false << Unknown << true << Unknown << false << QString() << none
                                      << none << QString();
}

void TestProbeState::decisionTable()
{
    QFETCH(bool, nameHost);
    QFETCH(bool, answered);
    QFETCH(ConnectionState, before);
    QFETCH(bool, dBefore);
    QFETCH(ConnectionState, after);
    QFETCH(bool, dAfter);
    QFETCH(QString, logText);
    QFETCH(std::optional<StateIcon>, icon);
    QFETCH(std::optional<StateIcon>, balloon);
    QFETCH(QString, sound);

    for (bool sounds : {true, false}) {
        ProbeInput in;
        in.current = before;
        in.previous = before;
        in.nameHostAnswered = dBefore;
        in.targetIsNameHost = nameHost;
        in.answered = answered;
        in.latencyText = QStringLiteral("42");
        in.mainWindowVisible = true;
        in.soundsEnabled = sounds;
        const ProbeView v = DecideProbeResult(in);

        QCOMPARE(v.state, after);
        QCOMPARE(v.nameHostAnswered, dAfter);
        QCOMPARE(v.changed, !logText.isEmpty());
        QCOMPARE(v.logText.value_or(QString()), logText);
        QCOMPARE(v.icon, icon);
        QCOMPARE(v.balloonIcon, balloon);
        if (balloon)
            QCOMPARE(v.balloonText, *balloon == StateIcon::Connected ? probe_text::kConnectedBalloon
                                                                     : probe_text::kDisconnectedBalloon);
        QCOMPARE(v.sound.value_or(QString()), sounds ? sound : QString());
        // The headlines change together with the log.
        QCOMPARE(v.headline.value_or(QString()), logText);
        QCOMPARE(v.hintHeadline.value_or(QString()), logText);
    }
}

// What each state shows on the main window besides the headline.
void TestProbeState::displayOfEachState_data()
{
    QTest::addColumn<bool>("nameHost");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<ConnectionState>("before");
    QTest::addColumn<bool>("dBefore");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("dnsLine");
    QTest::addColumn<quint32>("color");
    QTest::addColumn<QString>("latencyLine");
    QTest::addColumn<QString>("speed");

    const QString latency = QStringLiteral("Время задержки: 42 мс.");
    QTest::newRow("connected, names resolve")
        << false << true << Connected << true << probe_text::kNoProblems << QStringLiteral("DNS: ошибок нет")
        << quint32(0xB98D00) << latency << QString();
    QTest::newRow("connected, name host silent")
        << true << false << Connected << true << QStringLiteral("Ошибка DNS") << QStringLiteral("DNS: ошибка")
        << quint32(0x00AFFF) << QString() << QString();
    QTest::newRow("connection lost") << false << false << Connected << true
                                     << QStringLiteral("Проверьте подключение к сети") << QStringLiteral("DNS: ошибка")
                                     << quint32(0x1F1FE5) << QStringLiteral("Время ожидания ответа превышено.")
                                     << QStringLiteral("0 Кб/c (нет данных)");
    QTest::newRow("still disconnected: nothing")
        << true << false << Disconnected << true << QString() << QString() << quint32(0) << QString() << QString();
}

void TestProbeState::displayOfEachState()
{
    QFETCH(bool, nameHost);
    QFETCH(bool, answered);
    QFETCH(ConnectionState, before);
    QFETCH(bool, dBefore);
    QFETCH(QString, detail);
    QFETCH(QString, dnsLine);
    QFETCH(quint32, color);
    QFETCH(QString, latencyLine);
    QFETCH(QString, speed);

    ProbeInput in;
    in.current = in.previous = before;
    in.nameHostAnswered = dBefore;
    in.targetIsNameHost = nameHost;
    in.answered = answered;
    in.latencyText = QStringLiteral("42");
    in.mainWindowVisible = true;
    const ProbeView v = DecideProbeResult(in);
    QCOMPARE(v.detail.value_or(QString()), detail);
    QCOMPARE(v.dnsLine.value_or(QString()), dnsLine);
    QCOMPARE(v.stateColour.value_or(0), color);
    QCOMPARE(v.latencyLine.value_or(QString()), latencyLine);
    QCOMPARE(v.speedText.value_or(QString()), speed);
    if (!speed.isEmpty())
        QCOMPARE(speed.at(5), QChar(u'c')); // "Кб/c" ends in a Latin c
}

void TestProbeState::latencyOnlyWhileMainWindowShown()
{
    ProbeInput in;
    in.current = in.previous = Connected;
    in.answered = true;
    in.latencyText = QStringLiteral("7");
    in.mainWindowVisible = false;
    QVERIFY(!DecideProbeResult(in).latencyLine);
    in.mainWindowVisible = true;
    QCOMPARE(*DecideProbeResult(in).latencyLine, QStringLiteral("Время задержки: 7 мс."));
    // A lost connection sets the time-out text even while hidden.
    in.mainWindowVisible = false;
    in.answered = false;
    QCOMPARE(*DecideProbeResult(in).latencyLine, QStringLiteral("Время ожидания ответа превышено."));
}

void TestProbeState::logLineFormat()
{
    const QDateTime when(QDate(2014, 9, 5), QTime(7, 4, 3));
    QCOMPARE(ProbeLogLine(when, probe_text::kConnected),
             QStringLiteral("05.09.2014 07:04:03 - Соединение с сетью Интернет установлено"));
}

// ---------------------------------------------------------------------------

void TestProbeState::makeForms()
{
    if (!Form1) {
        Form1 = new TForm1;
        qvol::test::Control<QTimer>(Form1, "Timer3")->stop(); // the start-up work is not under test here
        Form2 = new TForm2;
        Form7 = new TForm7;
    }
    qvol::test::Control<QAction>(Form1, "TrayIcon1")->setChecked(true);
    Form1->hide();
    qvol::test::Control<QPlainTextEdit>(Form2, "Memo1")->clear();
    CurrentState = PreviousState = Unknown;
    NameHostAnswered = true;
    NameHost = QStringLiteral("name.host.test");
    AddressHost = QStringLiteral("192.0.2.1");
}

namespace {
void Cycle(const QString &target, int bytes, const QString &latency = QStringLiteral("12"))
{
    PreviousState = CurrentState;
    ProbeTarget = target;
    ReplyBytes = bytes;
    LatencyText = latency;
    ui::ShowProbeResult();
}
} // namespace

void TestProbeState::showProbeResultAppliesToWindows()
{
    makeForms();
    QStringList sounds;
    SetSoundHook([&](const QString &name) { sounds << name; });
    SoundsEnabled = true;
    Form1->show();

    Cycle(AddressHost, 1032, QStringLiteral("12"));
    QCOMPARE(CurrentState, Connected);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label1")->text(), probe_text::kConnected);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form7, "Label3")->text(), probe_text::kConnected);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label6")->text(), QStringLiteral("Время задержки: 12 мс."));
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label4")->text(), probe_text::kNoProblems);
    QCOMPARE(qvol::test::Control<qvol::ui::TShape>(Form1, "Shape1")->color(), quint32(0xB98D00));
    QCOMPARE(qvol::test::ShownTrayState(Form1), QStringLiteral("TrayIcon1"));
    QCOMPARE(sounds, QStringList{probe_text::kSoundConnected});

    qvol::test::Control<qvol::ui::TLabel>(Form1, "Label3")->setText(QStringLiteral("12 Кб/с (3 Мб)"));
    SoundsEnabled = false; // switched off between two cycles
    Cycle(NameHost, 0);
    Cycle(AddressHost, 0);
    QCOMPARE(CurrentState, Disconnected);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label1")->text(), probe_text::kDisconnected);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label4")->text(), probe_text::kCheckConnection);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label3")->text(), QStringLiteral("0 Кб/c (нет данных)"));
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label5")->text(), QStringLiteral("0 Кб/c (нет данных)"));
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label6")->text(),
             QStringLiteral("Время ожидания ответа превышено."));
    QCOMPARE(qvol::test::Control<qvol::ui::TShape>(Form1, "Shape1")->color(), quint32(0x1F1FE5));
    QCOMPARE(qvol::test::ShownTrayState(Form1), QStringLiteral("TrayIcon2"));
    QCOMPARE(sounds.size(), 1);

    const QStringList lines = qvol::test::Control<QPlainTextEdit>(Form2, "Memo1")->toPlainText().split(u'\n');
    QCOMPARE(lines.size(), 2);
    static const QRegularExpression dated(QStringLiteral(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d - )"));
    QVERIFY(dated.match(lines[0]).hasMatch());
    QVERIFY(lines[0].endsWith(probe_text::kConnected));
    QVERIFY(lines[1].endsWith(probe_text::kDisconnected));
    SetSoundHook(nullptr);
}

void TestProbeState::dnsErrorLookWithoutLogLine()
{
    makeForms();
    Cycle(AddressHost, 1032);
    Cycle(NameHost, 0);
    Cycle(AddressHost, 1032); // stays orange until the name host answers again
    QCOMPARE(CurrentState, Connected);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label4")->text(), QStringLiteral("Ошибка DNS"));
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label12")->text(), QStringLiteral("DNS: ошибка"));
    QCOMPARE(qvol::test::Control<qvol::ui::TShape>(Form1, "Shape1")->color(), quint32(0x00AFFF));
    QCOMPARE(qvol::test::ShownTrayState(Form1), QStringLiteral("TrayIcon3"));
    QCOMPARE(qvol::test::Control<QPlainTextEdit>(Form2, "Memo1")->blockCount(), 1);

    Cycle(NameHost, 1032);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label12")->text(), QStringLiteral("DNS: ошибок нет"));
    QCOMPARE(qvol::test::ShownTrayState(Form1), QStringLiteral("TrayIcon1"));
    QCOMPARE(qvol::test::Control<QPlainTextEdit>(Form2, "Memo1")->blockCount(), 1);
}

void TestProbeState::hiddenMainWindowKeepsLatency()
{
    makeForms();
    qvol::test::Control<qvol::ui::TLabel>(Form1, "Label6")->setText(QStringLiteral("Время задержки: нет данных"));
    Cycle(AddressHost, 1032, QStringLiteral("99"));
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label6")->text(),
             QStringLiteral("Время задержки: нет данных"));
    Form1->show();
    Cycle(NameHost, 1032, QStringLiteral("5"));
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label6")->text(), QStringLiteral("Время задержки: 5 мс."));
    Form1->hide();
}

// The probe thread asks before each hand-over whether the result would
// change anything on the screen; only then are the windows woken.
void TestProbeState::quietCyclesLeaveTheWindowsAlone()
{
    makeForms();
    int shown = 0;
    const auto cycle = [&](const QString &target, int bytes) {
        PreviousState = CurrentState;
        ProbeTarget = target;
        ReplyBytes = bytes;
        LatencyText = QStringLiteral("12");
        if (ui::ProbeResultNeedsShowing()) {
            ++shown;
            ui::ShowProbeResult();
        }
    };
    const auto label = [](const char *name) { return qvol::test::Control<qvol::ui::TLabel>(Form1, name)->text(); };

    cycle(AddressHost, 1032); // Unknown -> connected
    QCOMPARE(shown, 1);
    cycle(NameHost, 1032);
    cycle(AddressHost, 1032);
    QCOMPARE(shown, 1);
    QCOMPARE(CurrentState, Connected);

    // The name host falls silent: the look turns to the name error once,
    // and stays so while the address host answers.
    cycle(NameHost, 0);
    QCOMPARE(shown, 2);
    QCOMPARE(label("Label4"), probe_text::kDnsError);
    cycle(AddressHost, 1032);
    QCOMPARE(shown, 2);
    QVERIFY(!NameHostAnswered); // carried over on the probe's side
    QCOMPARE(CurrentState, Connected);

    // A shown main window gets its round-trip line every cycle.
    Form1->show();
    cycle(AddressHost, 1032);
    cycle(AddressHost, 1032);
    QCOMPARE(shown, 4);
    QCOMPARE(label("Label6"), QStringLiteral("Время задержки: 12 мс."));
    Form1->hide();

    cycle(NameHost, 1032); // names resolve again
    QCOMPARE(shown, 5);
    QCOMPARE(label("Label12"), probe_text::kDnsOk);
    cycle(AddressHost, 0); // the connection is lost
    QCOMPARE(shown, 6);
    QCOMPARE(CurrentState, Disconnected);
    QCOMPARE(label("Label3"), probe_text::kNoSpeedData);
    cycle(NameHost, 0);
    cycle(AddressHost, 0);
    QCOMPARE(shown, 6);
    QCOMPARE(CurrentState, Disconnected);
    QCOMPARE(qvol::test::Control<QPlainTextEdit>(Form2, "Memo1")->blockCount(), 2);
}

// No way of sending an echo is permitted: every cycle is unanswered and the
// user hears of it once.
void TestProbeState::notPermittedToldOnceAndUnanswered()
{
    makeForms();
    QStringList notices;
    ProbeHooks hooks;
    hooks.nameHost = [] { return QStringLiteral("name.host.test"); };
    hooks.showResult = &ui::ShowProbeResult;
    hooks.notPermitted = [&](const QString &text) { notices << text; };
    SetProbeHooks(hooks);
    IcmpClient client;
    client.ForceMethod(IcmpMethod::None); // fails before resolving or sending anything
    InitProbe(client);
    for (int i = 0; i < 3; ++i)
        RunProbeCycle(client);
    SetProbeHooks({});
    QCOMPARE(notices.size(), 1);
    QVERIFY(notices[0].contains(QStringLiteral("setcap cap_net_raw+ep ")));
    QVERIFY(notices[0].contains(QStringLiteral("net.ipv4.ping_group_range")));
    QCOMPARE(CurrentState, Disconnected);
    QCOMPARE(ProbeTarget, AddressHost); // address, name, address
    QCOMPARE(AddressHost, setting::kHost.defaultValue);
    QCOMPARE(qvol::test::Control<QPlainTextEdit>(Form2, "Memo1")->blockCount(), 1);
}

// A damaged setting never stops the probe; it is logged when first met, not
// at every cycle.
void TestProbeState::unreadableSettingLoggedOnce()
{
    makeForms();
    {
        TRegistry r;
        r.OpenKey(layout::kProductKey, true);
        r.WriteString(layout::kTimeout, QStringLiteral("1500")); // an integer is expected
        r.CloseKey();
    }
    ProbeHooks hooks;
    hooks.nameHost = [] { return QStringLiteral("name.host.test"); };
    hooks.showResult = &ui::ShowProbeResult;
    hooks.notPermitted = [](const QString &) {};
    SetProbeHooks(hooks);
    IcmpClient client;
    client.ForceMethod(IcmpMethod::None);
    InitProbe(client);
    QStringList warnings;
    {
        test::CapturedLog log;
        for (int i = 0; i < 3; ++i)
            RunProbeCycle(client);
        warnings = log.warnings();
    }
    SetProbeHooks({});
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].contains(QLatin1String("Timeout")), qPrintable(warnings[0]));
    QCOMPARE(ProbeTimeout, setting::kTimeout.defaultValue);
    QCOMPARE(CurrentState, Disconnected); // the cycles ran
    {
        TRegistry r;
        r.OpenKey(layout::kProductKey, true);
        r.DeleteValue(layout::kTimeout);
        r.CloseKey();
    }
}

void TestProbeState::eventLogWindow()
{
    makeForms();
    QCOMPARE(Form2->windowTitle(), QStringLiteral("Журнал сетевых событий"));
    QVERIFY(!(Form2->windowFlags() & Qt::FramelessWindowHint));
    QCOMPARE(Form2->size(), QSize(430, 529));
    auto *memo = qvol::test::Control<QPlainTextEdit>(Form2, "Memo1");
    // The log's one text box is the one named Memo1.
    QCOMPARE(Form2->findChildren<QPlainTextEdit *>(), QList<QPlainTextEdit *>{memo});
    QVERIFY(!memo->isReadOnly());
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    Form2->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    QCOMPARE(memo->geometry(), Form2->rect()); // fills the window
    // Closing only hides it; lines go on arriving.
    Form2->close();
    QVERIFY(!Form2->isVisible());
    Cycle(AddressHost, 1032);
    QCOMPARE(memo->blockCount(), 1);
    QVERIFY(memo->toPlainText().endsWith(probe_text::kConnected));
}

// The sound goes to a file of its own under the runtime folder and is
// played from a thread of its own; the call returns at once. This machine
// has no sound device: playing stays silent. The sound library is loaded
// with the first sound, not before.
void TestProbeState::soundWrittenToPrivateFile()
{
    const auto soundLibraryLoaded = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcanberra.so");
    };
    QVERIFY(!soundLibraryLoaded());
    SetSoundHook(nullptr);
    const QByteArray wav = LoadAsset(probe_text::kSoundConnected);
    QVERIFY(wav.startsWith("RIFF"));
    const QString path = SoundCacheFile(probe_text::kSoundConnected);
    QVERIFY(path.startsWith(m_dirs->root()));
    PlaySoundAsync(probe_text::kSoundConnected);
    PlaySoundAsync(QStringLiteral("QVOL_NO_SUCH_SOUND"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() == wav.size(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(soundLibraryLoaded(), 10000);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), wav);
    QCOMPARE(QFileInfo(QFileInfo(path).path()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());
    QVERIFY(!QFileInfo::exists(SoundCacheFile(QStringLiteral("QVOL_NO_SUCH_SOUND"))));
}

QTEST_MAIN(TestProbeState)
#include "tst_probe_state.moc"
