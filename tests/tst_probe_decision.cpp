// The connection state decided from a probe cycle's outcome, and what each
// state shows, as codes and values, without a window (the texts and the
// windows: tst_probe_state).
#include "probe/ProbeState.h"

#include <QtTest>

#include <optional>

using namespace qvol;

// Registered so the QTest data columns and QFETCH can hold these enum and optional types.
Q_DECLARE_METATYPE(qvol::ConnectionState)
Q_DECLARE_METATYPE(std::optional<qvol::ConnectionState>)
Q_DECLARE_METATYPE(std::optional<qvol::StateIcon>)
Q_DECLARE_METATYPE(std::optional<qvol::ProbeDetail>)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<qvol::RoundTrip>)

class TestProbeDecision : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decisionTable_data();
    void decisionTable();
    void displayOfEachState_data();
    void displayOfEachState();
    void latencyOnlyWhileMainWindowShown();
    void shownLook();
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
    QTest::addColumn<std::optional<ConnectionState>>("announced"); // log line, headlines, balloon
    QTest::addColumn<std::optional<StateIcon>>("icon");
    QTest::addColumn<std::optional<StateIcon>>("balloon");
    QTest::addColumn<QString>("sound");

    using I = std::optional<StateIcon>;
    // An empty optional means nothing is shown. N means nothing is announced, so there is no log
    // line and no headline change.
    const I none;
    const std::optional<ConnectionState> C = Connected, D = Disconnected, N;
    const I conn = StateIcon::Connected, disc = StateIcon::Disconnected, dns = StateIcon::DnsError;
    // The expected sound names. The test function expects them only when sounds are enabled.
    const QString s1 = probe_sound::kConnected, s2 = probe_sound::kDisconnected;

    // address host answers
    QTest::newRow("addr yes, Unknown") << false << true << Unknown << true << Connected << true << C << conn << conn
                                       << s1;
    // An address host answering makes the state Connected whatever it was before, and the
    // name-host flag D keeps its old value.
    QTest::newRow("addr yes, Disconnected")
        << false << true << Disconnected << true << Connected << true << C << conn << conn << s1;
    QTest::newRow("addr yes, Connected") << false << true << Connected << true << Connected << true << N << conn << none
                                         << QString();
    // With D false, a connected state shows the DNS-error icon and nothing is announced.
    QTest::newRow("addr yes, Connected, D false")
        << false << true << Connected << false << Connected << false << N << dns << none << QString();
    // A balloon can show Connected while the visible icon stays on the DNS error, because D is
    // still false.
    QTest::newRow("addr yes, Disconnected, D false: balloon of hidden icon")
        << false << true << Disconnected << false << Connected << false << C << dns << conn << s1;
    // address host silent
    QTest::newRow("addr no, Unknown") << false << false << Unknown << true << Disconnected << true << D << disc << disc
                                      << s2;
    QTest::newRow("addr no, Connected") << false << false << Connected << true << Disconnected << true << D << disc
                                        << disc << s2;
    QTest::newRow("addr no, Connected, D false")
        << false << false << Connected << false << Disconnected << false << D << disc << disc << s2;
    // Staying disconnected changes nothing: no icon, no balloon and no sound.
    QTest::newRow("addr no, Disconnected")
        << false << false << Disconnected << true << Disconnected << true << N << none << none << QString();
    // name host answers
    QTest::newRow("name yes, Unknown") << true << true << Unknown << true << Connected << true << C << conn << conn
                                       << s1;
    // A name host answering both connects and sets D to true, so the plain connected icon is
    // shown.
    QTest::newRow("name yes, Disconnected, D false")
        << true << true << Disconnected << false << Connected << true << C << conn << conn << s1;
    // Only D changes here, so the icon switches back but nothing is logged.
    QTest::newRow("name yes, Connected, D false: DNS recovers")
        << true << true << Connected << false << Connected << true << N << conn << none << QString();
    // name host silent: the state stays, D falls
    QTest::newRow("name no, Connected") << true << false << Connected << true << Connected << false << N << dns << none
                                        << QString();
    // A disconnected state shows no DNS-error icon. That icon appears only while Connected.
    QTest::newRow("name no, Disconnected")
        << true << false << Disconnected << true << Disconnected << false << N << none << none << QString();
    // Silence cannot decide anything, so Unknown stays Unknown.
    QTest::newRow("name no, Unknown") << true << false << Unknown << true << Unknown << false << N << none << none
                                      << QString();
}

void TestProbeDecision::decisionTable()
{
    QFETCH(bool, nameHost);
    QFETCH(bool, answered);
    QFETCH(ConnectionState, before);
    QFETCH(bool, dBefore);
    QFETCH(ConnectionState, after);
    QFETCH(bool, dAfter);
    QFETCH(std::optional<ConnectionState>, announced);
    QFETCH(std::optional<StateIcon>, icon);
    QFETCH(std::optional<StateIcon>, balloon);
    QFETCH(QString, sound);

    // Each row runs once with sounds on and once with sounds off. The sound must follow the row
    // only when they are on, and be absent otherwise.
    for (bool sounds : {true, false}) {
        ProbeInput in;
        in.current = before;
        // previous equals current, so each row describes a steady state before this probe.
        in.previous = before;
        in.nameHostAnswered = dBefore;
        in.targetIsNameHost = nameHost;
        in.answered = answered;
        // The round-trip inputs are filled in but are not checked by this table.
        // displayOfEachState checks them.
        in.roundTripMs = 42;
        in.roundTripShown = true;
        in.soundsEnabled = sounds;
        const ProbeView v = DecideProbeResult(in);

        QCOMPARE(v.state, after);
        QCOMPARE(v.nameHostAnswered, dAfter);
        // changed holds exactly when a state is announced, so the two can never disagree.
        QCOMPARE(v.changed, announced.has_value());
        QCOMPARE(v.logState, announced);
        QCOMPARE(v.icon, icon);
        QCOMPARE(v.balloonIcon, balloon);
        QCOMPARE(v.sound.value_or(QString()), sounds ? sound : QString());
        // The headlines change together with the log.
        QCOMPARE(v.headline, announced);
        QCOMPARE(v.hintHeadline, announced);
    }
}

// What each state shows on the main window besides the headline.
void TestProbeDecision::displayOfEachState_data()
{
    // Checks the detail code, name-resolution flag, state colour, round-trip line and the speed
    // lines' no-data flag for one probe.
    QTest::addColumn<bool>("nameHost");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<ConnectionState>("before");
    QTest::addColumn<bool>("dBefore");
    QTest::addColumn<std::optional<ProbeDetail>>("detail");
    QTest::addColumn<std::optional<bool>>("namesResolve");
    QTest::addColumn<quint32>("color");
    QTest::addColumn<std::optional<RoundTrip>>("roundTrip");
    QTest::addColumn<bool>("noSpeedData");

    using Detail = std::optional<ProbeDetail>;
    using Names = std::optional<bool>;
    using Trip = std::optional<RoundTrip>;
    QTest::newRow("connected, names resolve")
        << false << true << Connected << true << Detail(ProbeDetail::NoProblems) << Names(true) << quint32(0xB98D00)
        << Trip(RoundTrip{false, 42}) << false;
    QTest::newRow("connected, name host silent") << true << false << Connected << true << Detail(ProbeDetail::DnsError)
                                                 << Names(false) << quint32(0x00AFFF) << Trip() << false;
    QTest::newRow("connection lost") << false << false << Connected << true << Detail(ProbeDetail::CheckConnection)
                                     << Names(false) << quint32(0x1F1FE5) << Trip(RoundTrip{true, 0}) << true;
    // A state that stays disconnected sets none of these. value_or(0) turns the missing colour
    // into the expected 0.
    QTest::newRow("still disconnected: nothing")
        << true << false << Disconnected << true << Detail() << Names() << quint32(0) << Trip() << false;
}

void TestProbeDecision::displayOfEachState()
{
    QFETCH(bool, nameHost);
    QFETCH(bool, answered);
    QFETCH(ConnectionState, before);
    QFETCH(bool, dBefore);
    QFETCH(std::optional<ProbeDetail>, detail);
    QFETCH(std::optional<bool>, namesResolve);
    QFETCH(quint32, color);
    QFETCH(std::optional<RoundTrip>, roundTrip);
    QFETCH(bool, noSpeedData);

    ProbeInput in;
    in.current = in.previous = before;
    in.nameHostAnswered = dBefore;
    in.targetIsNameHost = nameHost;
    in.answered = answered;
    in.roundTripMs = 42;
    // The round-trip line is shown, so a connected answer carries its 42 ms as RoundTrip{false,
    // 42}.
    in.roundTripShown = true;
    const ProbeView v = DecideProbeResult(in);
    QVERIFY(v.detail == detail);
    QVERIFY(v.namesResolve == namesResolve);
    QCOMPARE(v.stateColour.value_or(0), color);
    QVERIFY(v.roundTrip == roundTrip);
    QCOMPARE(v.speedLinesNoData, noSpeedData);
}

// The round trip is reported while the line is shown, and a lost connection reports the time-out
// even when it is not.
void TestProbeDecision::latencyOnlyWhileMainWindowShown()
{
    ProbeInput in;
    in.current = in.previous = Connected;
    in.answered = true;
    in.roundTripMs = 7;
    in.roundTripShown = false;
    // Answered and connected, but the line is hidden, so no round trip is set.
    QVERIFY(!DecideProbeResult(in).roundTrip);
    in.roundTripShown = true;
    QVERIFY(DecideProbeResult(in).roundTrip == (RoundTrip{false, 7}));
    // A lost connection sets the time-out line even while hidden.
    in.roundTripShown = false;
    in.answered = false;
    // Connected before and silent now, with an address host, so the connection is lost and the
    // time-out form {true, 0} is set.
    QVERIFY(DecideProbeResult(in).roundTrip == (RoundTrip{true, 0}));
}

// The look handed over last decides whether a view changes the screen.
void TestProbeDecision::shownLook()
{
    // Holds the last view passed to Shown, and Changes compares a new view against it.
    ShownProbeLook shown;
    ProbeInput in;
    in.current = in.previous = Connected;
    in.answered = true;
    const ProbeView quiet = DecideProbeResult(in); // connected, nothing announced
    QVERIFY(shown.Changes(quiet));                 // nothing shown yet
    shown.Shown(quiet);
    QVERIFY(!shown.Changes(quiet));
    in.roundTripShown = true;
    // Shown is not called here, so the following dns view is still compared against quiet.
    QVERIFY(shown.Changes(DecideProbeResult(in))); // the round-trip line
    in.roundTripShown = false;
    in.targetIsNameHost = true;
    in.answered = false;
    const ProbeView dns = DecideProbeResult(in); // names fail: another look
    QVERIFY(shown.Changes(dns));
    shown.Shown(dns);
    QVERIFY(!shown.Changes(dns));
    // With an address host silent and already disconnected, the view sets nothing, so it does not
    // count as a change even though dns was last shown.
    in.current = in.previous = Disconnected;
    in.targetIsNameHost = false;
    const ProbeView stillLost = DecideProbeResult(in); // nothing set at all
    QVERIFY(!shown.Changes(stillLost));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestProbeDecision)
#include "tst_probe_decision.moc"
