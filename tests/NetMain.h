// The main() of the network tests: the whole test process in a private
// network of its own (entered while it still has one thread), or a test that
// also runs as the program it starts inside `unshare -n`. Root only; as
// another user the process stays where it is and PrivateNetwork() says why.
#pragma once

#include "NetFixture.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace qvol::test {

// Where the process's private network stands: whether it is in one, else
// why not, and the folder of its hosts and resolver files (bound onto
// /etc/hosts and /etc/resolv.conf), which a test may rewrite in place.
struct PrivateNetworkState {
    bool isolated = false;
    QString error = QStringLiteral("needs root for network namespaces");
    QString workDir;
    QString hostsFile() const { return workDir + QStringLiteral("/hosts"); }
    QString resolvConfFile() const { return workDir + QStringLiteral("/resolv.conf"); }
};

inline PrivateNetworkState &PrivateNetwork()
{
    static PrivateNetworkState state;
    return state;
}

// How RunInPrivateNetwork runs a test.
struct PrivateNetworkRun {
    QByteArray hosts = "127.0.0.1 localhost\n";
    QByteArray resolvConf = "nameserver 127.0.0.1\n";
    // False: the process stays in the machine's network (a test that only
    // starts isolated processes of its own).
    bool enter = true;
    // The test leaves threads running that never end (a probe, a sampler):
    // after the run the process ends at once, destroying nothing, so that
    // nothing waits for them or pulls what they use away.
    bool threadsOutliveRun = false;
    // Called after the run, before the network is left.
    std::function<void()> atEnd;
};

// Enters the private network (see PrivateNetworkRun), runs the test class
// under the application class App and leaves the network again: the
// hosts and resolver files unmounted, their folder removed.
template <typename Test, typename App = QCoreApplication>
int RunInPrivateNetwork(int argc, char **argv, const PrivateNetworkRun &run = {})
{
    PrivateNetworkState &net = PrivateNetwork();
    if (run.enter && IsRoot()) {
        // A fresh folder of its own, never one that someone else made.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qvol-net-XXXXXX"));
        dir.setAutoRemove(false);
        if (!dir.isValid()) {
            net.error = QStringLiteral("cannot make a folder for the hosts file: %1").arg(dir.errorString());
        } else {
            net.workDir = dir.path();
            net.isolated = EnterPrivateNetwork(net.workDir, run.hosts, run.resolvConf, &net.error);
        }
    }
    auto *app = new App(argc, argv);
    auto *test = new Test;
    const int rc = QTest::qExec(test, argc, argv);
    if (run.atEnd)
        run.atEnd();
    LeavePrivateNetwork(net.workDir);
    if (run.threadsOutliveRun) {
        std::fflush(nullptr);
        ::_exit(rc);
    }
    delete test;
    delete app;
    return rc;
}

// The first argument with which a test program runs as the program it
// tests, started by the test itself in a network namespace of its own.
inline constexpr char kChildArgument[] = "--child";

// main() of such a test: child(argc, argv) with kChildArgument, else the
// test, which stays in the machine's network.
template <typename Test> int RunTestOrChild(int argc, char **argv, int (*child)(int, char **))
{
    if (argc > 1 && std::strcmp(argv[1], kChildArgument) == 0)
        return child(argc, argv);
    PrivateNetworkRun run;
    run.enter = false;
    return RunInPrivateNetwork<Test>(argc, argv, run);
}

} // namespace qvol::test
