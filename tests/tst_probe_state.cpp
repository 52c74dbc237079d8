// How the windows show the connection state a probe cycle decided, the
// probe's texts and its cycle as the windows' wiring runs it (the decision
// itself: tst_probe_decision).
#include "TestSupport.h"
#include "TrayState.h"

#include "platform/IcmpClient.h"
#include "platform/Sound.h"
#include "platform/ui/Dialogs.h"
#include "probe/Ping.h"
#include "probe/ProbeState.h"
#include "probe/ui/Texts.h"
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

namespace {
const QString kLogConnected = QStringLiteral("Соединение с сетью Интернет установлено");
const QString kLogDisconnected = QStringLiteral("Отсутствует соединение с сетью Интернет");
const QString kAddressHost = QStringLiteral("192.0.2.1");
const QString kNameHost = QStringLiteral("name.host.test");
} // namespace

class TestProbeState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void texts_data();
    void texts();

    void showProbeResultAppliesToWindows();
    void dnsErrorLookWithoutLogLine();
    void hiddenMainWindowKeepsLatency();
    void quietCyclesLeaveTheWindowsAlone();
    void everyCycleObservedBeforeTheHandOver();
    void notPermittedToldOnceAndUnanswered();
    void unreadableSettingLoggedOnce();
    void eventLogWindow();
    void soundWrittenToPrivateFile();

private:
    void makeForms();
    // One cycle whose echo went to `target` and got `bytes` back after
    // `roundTripMs`, concluded as the probe thread does.
    ProbeResult cycle(const QString &target, int bytes, qint64 roundTripMs = 12);

    ManualClock m_clock{QDateTime()};
    IcmpClient m_client;
    std::unique_ptr<ProbeCycle> m_probe;
    bool m_sounds = false;
    int m_handOvers = 0;
    QList<ProbeResult> m_observed; // every cycle, as its observer saw it
    QStringList m_order;           // "cycle" and "show", as they came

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

// Every text the probe's results become, byte for byte.
void TestProbeState::texts_data()
{
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("expected");
    QTest::newRow("connected") << ui::StateHeadlineText(Connected) << kLogConnected;
    QTest::newRow("disconnected") << ui::StateHeadlineText(Disconnected) << kLogDisconnected;
    QTest::newRow("unknown") << ui::StateHeadlineText(Unknown) << QString();
    QTest::newRow("no problems") << ui::ProbeDetailText(ProbeDetail::NoProblems)
                                 << QStringLiteral("Проблем не обнаружено");
    QTest::newRow("DNS error") << ui::ProbeDetailText(ProbeDetail::DnsError) << QStringLiteral("Ошибка DNS");
    QTest::newRow("check connection") << ui::ProbeDetailText(ProbeDetail::CheckConnection)
                                      << QStringLiteral("Проверьте подключение к сети");
    QTest::newRow("round trip") << ui::RoundTripText(RoundTrip{false, 1234})
                                << QStringLiteral("Время задержки: 1234 мс.");
    QTest::newRow("round trip 0") << ui::RoundTripText(RoundTrip{false, 0}) << QStringLiteral("Время задержки: 0 мс.");
    QTest::newRow("timed out") << ui::RoundTripText(RoundTrip{true, 0})
                               << QStringLiteral("Время ожидания ответа превышено.");
    QTest::newRow("names resolve") << ui::NamesResolveText(true) << QStringLiteral("DNS: ошибок нет");
    QTest::newRow("names fail") << ui::NamesResolveText(false) << QStringLiteral("DNS: ошибка");
    QTest::newRow("no speed data, Latin c") << ui::NoSpeedDataText() << QStringLiteral("0 Кб/c (нет данных)");
    QTest::newRow("balloon title") << ui::ProbeBalloonTitle() << QStringLiteral("Quorvane Ostrelink");
    QTest::newRow("balloon connected") << ui::ProbeBalloonText(StateIcon::Connected)
                                       << QStringLiteral("Соединение с сетью Интернет установлено!");
    QTest::newRow("balloon disconnected")
        << ui::ProbeBalloonText(StateIcon::Disconnected) << QStringLiteral("Соединение с сетью Интернет разорвано!");
    QTest::newRow("log line") << ui::ProbeLogLine(QDateTime(QDate(2014, 9, 5), QTime(7, 4, 3)),
                                                  ui::StateHeadlineText(Connected))
                              << QStringLiteral("05.09.2014 07:04:03 - Соединение с сетью Интернет установлено");
    QTest::newRow("public IP") << ui::PublicIpLabel(QStringLiteral("203.0.113.7"))
                               << QStringLiteral("Ваш IP: 203.0.113.7");
    QTest::newRow("public IP, none") << ui::PublicIpLabel(QString()) << QStringLiteral("Ваш IP: ");
    QTest::newRow("public IP, placeholder-like answer")
        << ui::PublicIpLabel(QStringLiteral("%1 %2")) << QStringLiteral("Ваш IP: %1 %2");
    QTest::newRow("not permitted")
        << ui::ProbeNotPermittedText(QStringLiteral("/opt/q o/prog"))
        << QStringLiteral("Не удаётся проверить соединение с сетью Интернет: система не разрешает программе "
                          "отправлять ICMP-запросы (ping).\n\n"
                          "Чтобы разрешить их, выполните от имени администратора одну из команд:\n\n"
                          "setcap cap_net_raw+ep /opt/q o/prog\n\n"
                          "sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n\n"
                          "и перезапустите программу.");
}

void TestProbeState::texts()
{
    QFETCH(QString, made);
    QFETCH(QString, expected);
    QCOMPARE(made, expected);
    QCOMPARE(made.toUtf8(), expected.toUtf8());
    if (QString::fromUtf8(QTest::currentDataTag()).contains(QLatin1String("Latin c")))
        QCOMPARE(made.at(5), QChar(u'c'));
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
    // A probe as the program wires it, its observer and hand-over counted.
    ProbeHooks hooks = ui::WindowProbeHooks();
    hooks.nameHost = [] { return kNameHost; };
    hooks.everyCycle = [this](const ProbeResult &r) {
        m_observed << r;
        m_order << QStringLiteral("cycle");
    };
    hooks.show = [this](const ProbeResult &r) {
        ++m_handOvers;
        m_order << QStringLiteral("show");
        ui::ShowProbeResult(r);
    };
    m_probe = std::make_unique<ProbeCycle>(m_client, hooks, m_clock.Clock());
    m_clock.SetLocal(QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7))); // each cycle moves it on by 3 s
    m_sounds = false;
    m_handOvers = 0;
    m_observed.clear();
    m_order.clear();
}

ProbeResult TestProbeState::cycle(const QString &target, int bytes, qint64 roundTripMs)
{
    ProbeResult echo;
    echo.host = target;
    echo.hostIsNameHost = target == kNameHost;
    echo.addressHost = kAddressHost;
    echo.replyBytes = bytes;
    echo.answered = bytes > 0;
    echo.roundTripMs = roundTripMs;
    echo.timeoutMs = setting::kTimeout.defaultValue;
    echo.soundsEnabled = m_sounds;
    m_clock.Advance(3000);
    return m_probe->Conclude(echo);
}

void TestProbeState::showProbeResultAppliesToWindows()
{
    makeForms();
    QStringList sounds;
    SetSoundHook([&](const QString &name) { sounds << name; });
    m_sounds = true;
    Form1->show();

    cycle(kAddressHost, 1032, 12);
    QCOMPARE(m_probe->State(), Connected);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label1")->text(), kLogConnected);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form7, "Label3")->text(), kLogConnected);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label6")->text(), QStringLiteral("Время задержки: 12 мс."));
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label4")->text(), QStringLiteral("Проблем не обнаружено"));
    QCOMPARE(qvol::test::Control<qvol::ui::TShape>(Form1, "Shape1")->color(), quint32(0xB98D00));
    QCOMPARE(qvol::test::ShownTrayState(Form1), QStringLiteral("TrayIcon1"));
    QCOMPARE(sounds, QStringList{probe_sound::kConnected});

    qvol::test::Control<qvol::ui::TLabel>(Form1, "Label3")->setText(QStringLiteral("12 Кб/с (3 Мб)"));
    m_sounds = false; // switched off between two cycles
    cycle(kNameHost, 0);
    cycle(kAddressHost, 0);
    QCOMPARE(m_probe->State(), Disconnected);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label1")->text(), kLogDisconnected);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label4")->text(),
             QStringLiteral("Проверьте подключение к сети"));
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
    QVERIFY(lines[0].endsWith(kLogConnected));
    QVERIFY(lines[1].endsWith(kLogDisconnected));
    // Dated by the probe's clock when each cycle ended (three seconds apart).
    QCOMPARE(lines[0], QStringLiteral("01.03.2026 09:05:10 - ") + kLogConnected);
    QCOMPARE(lines[1], QStringLiteral("01.03.2026 09:05:16 - ") + kLogDisconnected);
    SetSoundHook(nullptr);
}

void TestProbeState::dnsErrorLookWithoutLogLine()
{
    makeForms();
    cycle(kAddressHost, 1032);
    cycle(kNameHost, 0);
    cycle(kAddressHost, 1032); // stays orange until the name host answers again
    QCOMPARE(m_probe->State(), Connected);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label4")->text(), QStringLiteral("Ошибка DNS"));
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label12")->text(), QStringLiteral("DNS: ошибка"));
    QCOMPARE(qvol::test::Control<qvol::ui::TShape>(Form1, "Shape1")->color(), quint32(0x00AFFF));
    QCOMPARE(qvol::test::ShownTrayState(Form1), QStringLiteral("TrayIcon3"));
    QCOMPARE(qvol::test::Control<QPlainTextEdit>(Form2, "Memo1")->blockCount(), 1);

    cycle(kNameHost, 1032);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label12")->text(), QStringLiteral("DNS: ошибок нет"));
    QCOMPARE(qvol::test::ShownTrayState(Form1), QStringLiteral("TrayIcon1"));
    QCOMPARE(qvol::test::Control<QPlainTextEdit>(Form2, "Memo1")->blockCount(), 1);
}

void TestProbeState::hiddenMainWindowKeepsLatency()
{
    makeForms();
    qvol::test::Control<qvol::ui::TLabel>(Form1, "Label6")->setText(QStringLiteral("Время задержки: нет данных"));
    cycle(kAddressHost, 1032, 99);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label6")->text(),
             QStringLiteral("Время задержки: нет данных"));
    Form1->show();
    cycle(kNameHost, 1032, 5);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label6")->text(), QStringLiteral("Время задержки: 5 мс."));
    Form1->hide();
}

// The probe thread decides before each hand-over whether the result would
// change anything on the screen; only then are the windows woken.
void TestProbeState::quietCyclesLeaveTheWindowsAlone()
{
    makeForms();
    const int &shown = m_handOvers;
    const auto cycle = [this](const QString &target, int bytes) { this->cycle(target, bytes); };
    const auto AddressHost = kAddressHost, NameHost = kNameHost;
    const auto label = [](const char *name) { return qvol::test::Control<qvol::ui::TLabel>(Form1, name)->text(); };

    cycle(AddressHost, 1032); // Unknown -> connected
    QCOMPARE(shown, 1);
    cycle(NameHost, 1032);
    cycle(AddressHost, 1032);
    QCOMPARE(shown, 1);
    QCOMPARE(m_probe->State(), Connected);

    // The name host falls silent: the look turns to the name error once,
    // and stays so while the address host answers.
    cycle(NameHost, 0);
    QCOMPARE(shown, 2);
    QCOMPARE(label("Label4"), QStringLiteral("Ошибка DNS"));
    cycle(AddressHost, 1032);
    QCOMPARE(shown, 2);
    QVERIFY(!m_probe->NameHostAnswered()); // carried over on the probe's side
    QCOMPARE(m_probe->State(), Connected);

    // A shown main window gets its round-trip line every cycle.
    Form1->show();
    cycle(AddressHost, 1032);
    cycle(AddressHost, 1032);
    QCOMPARE(shown, 4);
    QCOMPARE(label("Label6"), QStringLiteral("Время задержки: 12 мс."));
    Form1->hide();

    cycle(NameHost, 1032); // names resolve again
    QCOMPARE(shown, 5);
    QCOMPARE(label("Label12"), QStringLiteral("DNS: ошибок нет"));
    cycle(AddressHost, 0); // the connection is lost
    QCOMPARE(shown, 6);
    QCOMPARE(m_probe->State(), Disconnected);
    QCOMPARE(label("Label3"), QStringLiteral("0 Кб/c (нет данных)"));
    cycle(NameHost, 0);
    cycle(AddressHost, 0);
    QCOMPARE(shown, 6);
    QCOMPARE(m_probe->State(), Disconnected);
    QCOMPARE(qvol::test::Control<QPlainTextEdit>(Form2, "Memo1")->blockCount(), 2);
    // Every cycle was observed, the quiet ones too.
    QCOMPARE(m_observed.size(), 11);
}

// The observer of every cycle sees each result on the probe's side before
// the hand-over decides anything, with what it found and what it decided.
void TestProbeState::everyCycleObservedBeforeTheHandOver()
{
    makeForms();
    const ProbeResult first = cycle(kAddressHost, 1032, 17);
    cycle(kNameHost, 1032, 20); // nothing changes on the hidden window
    cycle(kNameHost, 0);        // names fail: the look changes
    QCOMPARE(m_order, (QStringList{QStringLiteral("cycle"), QStringLiteral("show"), QStringLiteral("cycle"),
                                   QStringLiteral("cycle"), QStringLiteral("show")}));
    QCOMPARE(m_observed.size(), 3);
    QCOMPARE(first.when, QDateTime(QDate(2026, 3, 1), QTime(9, 5, 10)));
    QCOMPARE(m_observed[0].when, first.when);
    QCOMPARE(m_observed[0].host, kAddressHost);
    QCOMPARE(m_observed[0].roundTripMs, 17);
    QCOMPARE(m_observed[0].previous, Unknown);
    QCOMPARE(m_observed[0].view.state, Connected);
    QVERIFY(m_observed[0].view.changed);
    QVERIFY(m_observed[0].changesScreen);
    QVERIFY(m_observed[1].hostIsNameHost);
    QCOMPARE(m_observed[1].previous, Connected);
    QVERIFY(!m_observed[1].view.changed);
    QVERIFY(!m_observed[1].changesScreen);
    QVERIFY(!m_observed[1].view.roundTrip); // the main window is hidden
    QVERIFY(!m_observed[2].answered);
    QCOMPARE(m_observed[2].roundTripMs, 0);
    QVERIFY(!m_observed[2].view.nameHostAnswered);
    QVERIFY(m_observed[2].changesScreen);
    QCOMPARE(m_observed[2].when, QDateTime(QDate(2026, 3, 1), QTime(9, 5, 16)));
}

// No way of sending an echo is permitted: every cycle is unanswered and the
// user hears of it once.
void TestProbeState::notPermittedToldOnceAndUnanswered()
{
    makeForms();
    QStringList notices;
    ProbeHooks hooks = ui::WindowProbeHooks();
    hooks.nameHost = [] { return kNameHost; };
    hooks.notPermitted = [&](const QString &program) { notices << ui::ProbeNotPermittedText(program); };
    IcmpClient client;
    client.ForceMethod(IcmpMethod::None); // fails before resolving or sending anything
    ProbeCycle probe(client, hooks, m_clock.Clock());
    ProbeResult last;
    for (int i = 0; i < 3; ++i)
        last = probe.Run();
    QCOMPARE(notices.size(), 1);
    QVERIFY(notices[0].contains(QStringLiteral("setcap cap_net_raw+ep ")));
    QVERIFY(notices[0].contains(QStringLiteral("net.ipv4.ping_group_range")));
    QVERIFY(notices[0].contains(QCoreApplication::applicationFilePath()));
    QCOMPARE(probe.State(), Disconnected);
    QCOMPARE(last.host, last.addressHost); // address, name, address
    QCOMPARE(last.addressHost, setting::kHost.defaultValue);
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
    ProbeHooks hooks = ui::WindowProbeHooks();
    hooks.nameHost = [] { return kNameHost; };
    hooks.notPermitted = [](const QString &) {};
    IcmpClient client;
    client.ForceMethod(IcmpMethod::None);
    ProbeCycle probe(client, hooks, m_clock.Clock());
    ProbeResult last;
    QStringList warnings;
    {
        test::CapturedLog log;
        for (int i = 0; i < 3; ++i)
            last = probe.Run();
        warnings = log.warnings();
    }
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].contains(QLatin1String("Timeout")), qPrintable(warnings[0]));
    QCOMPARE(last.timeoutMs, setting::kTimeout.defaultValue);
    QCOMPARE(probe.State(), Disconnected); // the cycles ran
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
    cycle(kAddressHost, 1032);
    QCOMPARE(memo->blockCount(), 1);
    QVERIFY(memo->toPlainText().endsWith(kLogConnected));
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
    const QByteArray wav = LoadAsset(probe_sound::kConnected);
    QVERIFY(wav.startsWith("RIFF"));
    const QString path = SoundCacheFile(probe_sound::kConnected);
    QVERIFY(path.startsWith(m_dirs->root()));
    PlaySoundAsync(probe_sound::kConnected);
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
