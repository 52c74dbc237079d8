// A notification rule on real traffic: the test process lives in a network
// namespace of its own, joined by a veth pair to a peer namespace that sends
// it known amounts of data (IPv6 off, static neighbours: nothing else
// crosses the link). The program's own sampler thread, notification window
// and rules editor run here as they do in the program. Needs root.
#include "TestSupport.h"

#include "NetMain.h"
#include "platform/Sound.h"
#include "platform/ui/Dialogs.h"
#include "settings/ui/Unit8.h"
#include "shell/ui/Forms.h"
#include "shell/ui/SamplerWiring.h"
#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/Rules.h"
#include "traffic/Texts.h"
#include "traffic/ui/Unit3.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

using namespace qvol;

namespace {

const int kPid = int(::getpid());
const QString kPeer = QStringLiteral("qvrp%1").arg(kPid);
const QString kLink = QStringLiteral("qvra%1").arg(kPid); // the watched interface, here
const QString kPeerLink = QStringLiteral("qvrb%1").arg(kPid);
const char *const kAddr = "10.215.9.1";
const char *const kPeerAddr = "10.215.9.2";
const char *const kMac = "02:00:0a:d7:09:01";
const char *const kPeerMac = "02:00:0a:d7:09:02";
constexpr quint16 kPort = 47231;
constexpr int kPayload = 1400;
constexpr int kFrame = kPayload + 42; // Ethernet 14 + IPv4 20 + UDP 8
constexpr int kCycleMs = 5000;
const QString kRule = QStringLiteral("Пять мегабайт");
const QString kPlanRule = QStringLiteral("Тариф");

// Sends `frames` datagrams from the peer to this namespace; answers the
// octets that crossed the link.
qint64 SendFromPeer(int fd, int frames)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    ::inet_pton(AF_INET, kAddr, &to.sin_addr);
    const QByteArray data(kPayload, 'q');
    qint64 octets = 0;
    for (int i = 0; i < frames; ++i)
        if (::sendto(fd, data.constData(), kPayload, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) == kPayload)
            octets += kFrame;
    return octets;
}

qint64 StoredReceived()
{
    return qint64(test::StoredFigure(DateKey(QDate::currentDate()), kLink, layout::kInData).value_or(-1));
}

QString DayMark()
{
    TRegistry reg;
    reg.OpenKey(layout::NotificationRuleKey(kRule), true);
    const QString mark = reg.ValueExists(layout::kRuleDayMark) ? reg.ReadString(layout::kRuleDayMark) : QString();
    reg.CloseKey();
    return mark;
}

} // namespace

class TestNetRules : public QObject {
    Q_OBJECT
    bool m_made = false;
    int m_peerSocket = -1;
    int m_sink = -1;
    QStringList m_sounds;

private Q_SLOTS:
    void initTestCase()
    {
        if (!test::PrivateNetwork().isolated)
            QSKIP("needs root to make network namespaces");
        m_made = true;
        const QString ip = QStringLiteral("ip");
        QVERIFY(test::RunOrWarn({ip, QStringLiteral("netns"), QStringLiteral("add"), kPeer}));
        for (const QStringList &prefix :
             {QStringList{}, QStringList{ip, QStringLiteral("netns"), QStringLiteral("exec"), kPeer}})
            QVERIFY(test::RunOrWarn(prefix + QStringList{QStringLiteral("sysctl"), QStringLiteral("-qw"),
                                                         QStringLiteral("net.ipv6.conf.all.disable_ipv6=1"),
                                                         QStringLiteral("net.ipv6.conf.default.disable_ipv6=1")}));
        QVERIFY(test::RunOrWarn({ip, QStringLiteral("link"), QStringLiteral("add"), kLink, QStringLiteral("address"),
                                 QLatin1String(kMac), QStringLiteral("type"), QStringLiteral("veth"),
                                 QStringLiteral("peer"), QStringLiteral("name"), kPeerLink, QStringLiteral("address"),
                                 QLatin1String(kPeerMac), QStringLiteral("netns"), kPeer}));
        QVERIFY(test::RunOrWarn({ip, QStringLiteral("addr"), QStringLiteral("add"),
                                 QLatin1String(kAddr) + QStringLiteral("/24"), QStringLiteral("dev"), kLink}));
        QVERIFY(test::RunOrWarn({ip, QStringLiteral("-n"), kPeer, QStringLiteral("addr"), QStringLiteral("add"),
                                 QLatin1String(kPeerAddr) + QStringLiteral("/24"), QStringLiteral("dev"), kPeerLink}));
        QVERIFY(test::RunOrWarn({ip, QStringLiteral("neigh"), QStringLiteral("replace"), QLatin1String(kPeerAddr),
                                 QStringLiteral("lladdr"), QLatin1String(kPeerMac), QStringLiteral("dev"), kLink,
                                 QStringLiteral("nud"), QStringLiteral("permanent")}));
        QVERIFY(
            test::RunOrWarn({ip, QStringLiteral("-n"), kPeer, QStringLiteral("neigh"), QStringLiteral("replace"),
                             QLatin1String(kAddr), QStringLiteral("lladdr"), QLatin1String(kMac), QStringLiteral("dev"),
                             kPeerLink, QStringLiteral("nud"), QStringLiteral("permanent")}));
        QVERIFY(test::RunOrWarn({ip, QStringLiteral("link"), QStringLiteral("set"), kLink, QStringLiteral("up")}));
        QVERIFY(test::RunOrWarn({ip, QStringLiteral("-n"), kPeer, QStringLiteral("link"), QStringLiteral("set"),
                                 kPeerLink, QStringLiteral("up")}));

        // A bound receiver, so that no datagram is answered with an error.
        m_sink = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kPort);
        QCOMPARE(::bind(m_sink, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        m_peerSocket = test::UdpSocketIn(kPeer);
        QVERIFY(m_peerSocket >= 0);
    }

    void cleanupTestCase()
    {
        SetSoundHook({});
        ui::SetMessageHook({});
        if (m_peerSocket >= 0)
            ::close(m_peerSocket);
        if (m_sink >= 0)
            ::close(m_sink);
        if (m_made) {
            test::RunOrWarn({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("del"), kLink});
            test::RunOrWarn({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), kPeer});
        }
    }

    // A per-day rule of 5 MB fires within two cycles of the fifth megabyte,
    // with its sound; OK silences it for the day until a save clears the
    // mark.
    void perDayRuleOnRealTraffic()
    {
        {
            TRegistry reg;
            reg.OpenKey(layout::kProductKey, true);
            reg.WriteString(layout::kCurrentAdapter, kLink);
            reg.WriteBool(layout::kSounds, true);
            reg.OpenKey(layout::NotificationRuleKey(kRule), true);
            reg.WriteString(layout::kRuleAdapter, kLink);
            reg.WriteInteger(layout::kRuleCondition, 0);
            reg.WriteInteger(layout::kRuleDataCount, 5);
            reg.WriteInteger(layout::kRulePeriod, 0);
            // Another adapter's rule never fires, whatever its threshold.
            reg.OpenKey(layout::NotificationRuleKey(QStringLiteral("другой")), true);
            reg.WriteString(layout::kRuleAdapter, QStringLiteral("lo"));
            reg.WriteInteger(layout::kRuleCondition, 0);
            reg.WriteInteger(layout::kRuleDataCount, 0);
            reg.WriteInteger(layout::kRulePeriod, 0);
            reg.CloseKey();
        }
        QStringList boxes;
        ui::SetMessageHook([&](const QString &text, ui::MsgKind) {
            boxes << text;
            return QMessageBox::Ok;
        });
        SetSoundHook([this](const QString &name) { m_sounds << name; });
        TForm3 window;
        TForm8 editor;
        Form3 = &window;
        Form8 = &editor;

        ui::StartSampler();
        // The first cycle only takes the first reading.
        QTRY_VERIFY_WITH_TIMEOUT(StoredReceived() == 0, 3 * kCycleMs);

        qint64 sent = SendFromPeer(m_peerSocket, 3000); // 4.3 MB
        QCOMPARE(sent, 3000LL * kFrame);
        QTRY_COMPARE_WITH_TIMEOUT(StoredReceived(), 4LL, 3 * kCycleMs);
        QVERIFY(!window.isVisible());

        sent += SendFromPeer(m_peerSocket, 600); // past 5 MB
        QVERIFY(sent >= 5'000'000);
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 2 * kCycleMs + 1500);
        const QString today = DateKey(QDate::currentDate());
        QCOMPARE(StoredReceived(), 5LL);
        QCOMPARE(qvol::test::Control<QLabel>(&window, "Label1")->text(),
                 QStringLiteral("Объём загруженных данных превысил 5 Мб за сутки (") + today + QStringLiteral(")."));
        QCOMPARE(qvol::test::Control<QLabel>(&window, "WindowMode")->text(), QStringLiteral("1"));
        QCOMPARE(qvol::test::Control<QLabel>(&window, "NotName")->text(), kRule);
        QCOMPARE(m_sounds, QStringList{QStringLiteral("QVOL_SOUND_3")});

        // OK writes the day's mark; more traffic the same day stays silent.
        Q_EMIT qvol::test::Control<qvol::ui::TImage>(&window, "Image2")->mouseEnter();
        QTest::mouseClick(qvol::test::Control<qvol::ui::TImage>(&window, "Image3"), Qt::LeftButton);
        QVERIFY(!window.isVisible());
        QCOMPARE(DayMark(), today);
        SendFromPeer(m_peerSocket, 1100);
        QTRY_COMPARE_WITH_TIMEOUT(StoredReceived(), 6LL, 3 * kCycleMs);
        QTest::qWait(2 * kCycleMs + 1000);
        QVERIFY(!window.isVisible());
        QCOMPARE(m_sounds.size(), 1);

        // Saving the rule in the editor clears the mark: it fires again.
        editor.FillRuleList();
        const QList<QListWidgetItem *> items =
            qvol::test::Control<QListWidget>(&editor, "ListBox1")->findItems(kRule, Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        qvol::test::Control<QListWidget>(&editor, "ListBox1")->setCurrentItem(items[0]);
        Q_EMIT qvol::test::Control<QListWidget>(&editor, "ListBox1")->itemClicked(items[0]);
        QCOMPARE(qvol::test::Control<QLineEdit>(&editor, "Edit2")->text(), QStringLiteral("5"));
        qvol::test::Control<QPushButton>(&editor, "Button2")->click();
        QCOMPARE(boxes, QStringList());
        QCOMPARE(DayMark(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 2 * kCycleMs + 1500);
        QCOMPARE(qvol::test::Control<QLabel>(&window, "NotName")->text(), kRule);
        QCOMPARE(m_sounds.size(), 2);
        Form3 = nullptr;
        Form8 = nullptr;
    }

    // A per-month rule on all traffic from today as its start day: yesterday's
    // traffic does not count; neither today's received data nor its sent data
    // reaches the threshold alone, their sum does. OK marks the period.
    void startDayRuleOnAllTraffic()
    {
        const QDate today = QDate::currentDate();
        const QString todayKey = DateKey(today);
        {
            TRegistry reg;
            for (const QString &name : {kRule, QStringLiteral("другой")})
                reg.DeleteKey(layout::NotificationRuleKey(name));
            // Before the start day, far beyond the threshold.
            reg.OpenKey(layout::StatisticsRecordKey(DateKey(today.addDays(-1)), kLink), true);
            reg.WriteFloat(layout::kInData, 900);
            reg.WriteFloat(layout::kOutData, 900);
            // Today's record begins anew.
            reg.OpenKey(layout::StatisticsRecordKey(todayKey, kLink), true);
            reg.WriteFloat(layout::kInData, 0);
            reg.WriteFloat(layout::kOutData, 0);
            reg.OpenKey(layout::NotificationRuleKey(kPlanRule), true);
            reg.WriteString(layout::kRuleAdapter, kLink);
            reg.WriteInteger(layout::kRuleCondition, kConditionTotal);
            reg.WriteInteger(layout::kRuleDataCount, 5);
            reg.WriteInteger(layout::kRulePeriod, kPeriodMonth);
            reg.WriteInteger(layout::kRuleStartDay, today.day());
            reg.CloseKey();
        }
        TForm3 window;
        Form3 = &window;
        // A receiver in the peer namespace for what this side sends.
        const int peerSink = test::UdpSocketIn(kPeer);
        QVERIFY(peerSink >= 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kPort);
        QCOMPARE(::bind(peerSink, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        QVERIFY(sender >= 0);

        // About 3 MB received (and what an earlier cycle left under a
        // megabyte): 3 or 4 stored, nothing sent.
        SendFromPeer(m_peerSocket, 2100);
        QTRY_VERIFY_WITH_TIMEOUT(StoredReceived() >= 3, 3 * kCycleMs);
        QTest::qWait(2 * kCycleMs);
        QVERIFY(StoredReceived() <= 4);
        QVERIFY(!window.isVisible());

        // About 2 MB sent: the sum reaches 5.
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kPort);
        ::inet_pton(AF_INET, kPeerAddr, &to.sin_addr);
        const QByteArray data(kPayload, 's');
        for (int i = 0; i < 1500; ++i)
            ::sendto(sender, data.constData(), kPayload, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 3 * kCycleMs);
        QCOMPARE(qvol::test::Control<QLabel>(&window, "Label1")->text(),
                 QStringLiteral("Объём всех данных превысил 5 Мб за месяц (") + MonthName(today.month()) +
                     QStringLiteral(")."));
        QCOMPARE(qvol::test::Control<QLabel>(&window, "WindowMode")->text(), QStringLiteral("2"));
        QCOMPARE(qvol::test::Control<QLabel>(&window, "NotName")->text(), kPlanRule);

        // OK marks this period: by its first day, or by the month for a
        // rule that starts on the 1st.
        Q_EMIT qvol::test::Control<qvol::ui::TImage>(&window, "Image2")->mouseEnter();
        QTest::mouseClick(qvol::test::Control<qvol::ui::TImage>(&window, "Image3"), Qt::LeftButton);
        QVERIFY(!window.isVisible());
        {
            TRegistry reg;
            QVERIFY(reg.OpenKey(layout::NotificationRuleKey(kPlanRule), false));
            if (today.day() == 1) {
                QCOMPARE(reg.ReadInteger(layout::kRuleMonthMark), today.month());
            } else {
                QVERIFY(!reg.ValueExists(layout::kRuleMonthMark));
                QCOMPARE(reg.ReadString(layout::kRulePeriodMark), todayKey);
            }
            reg.CloseKey();
        }
        QTest::qWait(2 * kCycleMs);
        QVERIFY(!window.isVisible());
        Form3 = nullptr;
        ::close(sender);
        ::close(peerSink);
    }
};

int main(int argc, char **argv)
{
    // The sampler started by the test never stops: the program's folders
    // stay pointed at the test's own until the process ends, which it does
    // without tearing down what the sampler uses.
    test::ScopedUserDirs dirs;
    test::PrivateNetworkRun run;
    run.threadsOutliveRun = true;
    run.atEnd = [&dirs] { QDir(dirs.root()).removeRecursively(); };
    return test::RunInPrivateNetwork<TestNetRules, QApplication>(argc, argv, run);
}

#include "tst_net_rules.moc"
