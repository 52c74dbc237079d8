// Whole programs started side by side, each inside a fresh network namespace
// of its own (unshare -n: their probe and lookups reach nothing): exactly one
// instance runs per user, and a killed one does not block the next start.
#include "NetMain.h"
#include "TestSupport.h"

#include "platform/ui/Dialogs.h"
#include "shell/ui/Application.h"
#include "shell/ui/ProbeWiring.h"

#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace qvol;

namespace {

// Starts `program args` in a new network namespace with the test's own
// user folders and no display.
void StartIsolated(QProcess &p, const QString &program, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QStringLiteral("unshare"), QStringList{QStringLiteral("-n"), QStringLiteral("--"), program} + args);
}

QString Self()
{
    return QCoreApplication::applicationFilePath();
}
const QStringList kChild = {QString::fromLatin1(test::kChildArgument)};

// Reads until `marker` shows up or the process ends; bounded in time.
QByteArray ReadUntil(QProcess &p, const QByteArray &marker, QByteArray *sink)
{
    for (int i = 0; i < 300 && !sink->contains(marker) && p.state() != QProcess::NotRunning; ++i) {
        p.waitForReadyRead(100);
        *sink += p.readAllStandardOutput();
    }
    *sink += p.readAllStandardOutput();
    return *sink;
}

// Whether the process holds an exclusive flock (per /proc/locks).
bool HoldsFlock(qint64 pid)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray needle = " " + QByteArray::number(pid) + " ";
    for (const QByteArray &line : locks.readAll().split('\n'))
        if (line.contains("FLOCK") && line.contains("WRITE") && line.contains(needle))
            return true;
    return false;
}

void Stop(QProcess &p)
{
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(10000);
    }
}

} // namespace

class TestNetInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("needs root for network namespaces");
    }

    void twoAtOnceGiveOneRunningProgram()
    {
        test::ScopedUserDirs dirs;
        QProcess a, b;
        StartIsolated(a, Self(), kChild);
        StartIsolated(b, Self(), kChild);
        QVERIFY(a.waitForStarted() && b.waitForStarted());

        // One of them ends on its own; bounded wait.
        for (int i = 0; i < 300 && a.state() == QProcess::Running && b.state() == QProcess::Running; ++i)
            QTest::qWait(100);
        QProcess &refused = a.state() == QProcess::Running ? b : a;
        QProcess &running = &refused == &a ? b : a;
        QVERIFY(refused.state() == QProcess::NotRunning || refused.waitForFinished(30000));
        QCOMPARE(refused.exitStatus(), QProcess::NormalExit);
        QCOMPARE(refused.exitCode(), 0);
        const QByteArray said = refused.readAllStandardOutput();
        QCOMPARE(QString::fromUtf8(said), QStringLiteral("message: Программа уже запущена!\n"));

        QByteArray out;
        ReadUntil(running, "running", &out);
        QVERIFY2(out.contains("running"), out.constData());
        QVERIFY(!out.contains("message"));
        QCOMPARE(running.state(), QProcess::Running);
        Stop(running);
    }

    // The shipped program holds the same lock; once it is killed, the next
    // start goes on.
    void killedInstanceDoesNotBlock()
    {
        test::ScopedUserDirs dirs;
        QProcess program;
        StartIsolated(program, test::BinaryDir() + QStringLiteral("/quorvane-ostrelink"), {});
        QVERIFY(program.waitForStarted());
        // Wait until it holds its lock (seen in the kernel's lock table, so the
        // test takes no lock itself), then a child started now is refused.
        bool locked = false;
        for (int i = 0; i < 300 && !locked && program.state() == QProcess::Running; ++i) {
            locked = HoldsFlock(program.processId());
            if (!locked)
                QTest::qWait(100);
        }
        QVERIFY(locked);
        QProcess second;
        StartIsolated(second, Self(), kChild);
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(second.readAllStandardOutput()),
                 QStringLiteral("message: Программа уже запущена!\n"));
        QCOMPARE(program.state(), QProcess::Running);

        program.kill();
        QVERIFY(program.waitForFinished(10000));
        QProcess next;
        StartIsolated(next, Self(), kChild);
        QByteArray out;
        ReadUntil(next, "running", &out);
        QVERIFY2(out.contains("running") && !out.contains("message"), out.constData());
        Stop(next);
    }
};

namespace {

// The program itself, with its messages printed instead of shown so that
// nothing waits for a click.
int Child(int argc, char **argv)
{
    ui::SetMessageHook([](const QString &text, ui::MsgKind) {
        std::printf("message: %s\n", text.toUtf8().constData());
        std::fflush(stdout);
        return QMessageBox::Ok;
    });
    ui::StartupHooks hooks;
    hooks.startProbe = [] {
        ui::StartProbe();
        std::printf("running\n");
        std::fflush(stdout);
    };
    ui::SetStartupHooks(hooks);
    return ui::RunApplication(argc, argv);
}

} // namespace

int main(int argc, char **argv)
{
    return test::RunTestOrChild<TestNetInstance>(argc, argv, Child);
}

#include "tst_net_instance.moc"
