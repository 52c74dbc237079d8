// The connection state decided from a probe cycle's outcome, and what each
// state shows, without a window (the windows: tst_probe_state).
#include "probe/ProbeState.h"

#include <QtTest>

#include <optional>

using namespace qvol;

Q_DECLARE_METATYPE(qvol::ConnectionState)
Q_DECLARE_METATYPE(std::optional<qvol::StateIcon>)

namespace {
const QString kLogConnected = probe_text::kConnected;
const QString kLogDisconnected = probe_text::kDisconnected;
} // namespace

class TestProbeDecision : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decisionTable_data();
    void decisionTable();
    void displayOfEachState_data();
    void displayOfEachState();
    void latencyOnlyWhileMainWindowShown();
    void logLineFormat();
};

// target (name host?), answer, S before, D before → state, D, log text,
// visible icon, balloon icon, sound (sounds enabled).
void TestProbeDecision::decisionTable_data()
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

void TestProbeDecision::decisionTable()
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
void TestProbeDecision::displayOfEachState_data()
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

void TestProbeDecision::displayOfEachState()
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

void TestProbeDecision::latencyOnlyWhileMainWindowShown()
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

void TestProbeDecision::logLineFormat()
{
    const QDateTime when(QDate(2014, 9, 5), QTime(7, 4, 3));
    QCOMPARE(ProbeLogLine(when, probe_text::kConnected),
             QStringLiteral("05.09.2014 07:04:03 - Соединение с сетью Интернет установлено"));
}

QTEST_GUILESS_MAIN(TestProbeDecision)
#include "tst_probe_decision.moc"
