// The choice of Qt's platform before the application starts: Wayland on a
// Wayland session, X11 elsewhere, the user's own choice always kept, and
// the choice out of the environment again for the programs started later.
#include "platform/ui/WindowSystem.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QTest>

using namespace qvol::ui;

class TestWindowSystem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected Wayland-session result depends on whether the Wayland platform plugin is
    // installed under Qt's plugin path; without it only xcb is offered.
    void choice_data()
    {
        const bool plugin = QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                                              QStringLiteral("/platforms/libqwayland-generic.so"));
        // The "-" marker keeps "unset" apart from the empty string, since an empty variable still
        // counts as set.
        QTest::addColumn<QString>("userChoice"); // "-": not set
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("chosen"); // "-": left unset
        // With the plugin present, "wayland;xcb" asks Qt to try Wayland first and fall back to
        // X11.
        QTest::newRow("Wayland session") << "-"
                                         << "wayland-0"
                                         << ":0" << (plugin ? "wayland;xcb" : "xcb");
        QTest::newRow("X11 session") << "-"
                                     << ""
                                     << ":0"
                                     << "xcb";
        // With neither display variable set, nothing is chosen and QT_QPA_PLATFORM stays unset.
        QTest::newRow("no window system") << "-"
                                          << ""
                                          << ""
                                          << "-";
        // Whatever the session, a QT_QPA_PLATFORM the user already set is left as it is.
        QTest::newRow("the user's xcb on Wayland") << "xcb"
                                                   << "wayland-0"
                                                   << ":0"
                                                   << "xcb";
        QTest::newRow("the user's wayland on X11") << "wayland"
                                                   << ""
                                                   << ":0"
                                                   << "wayland";
        // An empty user value is still a choice: it is kept empty even on a Wayland session.
        QTest::newRow("the user's empty choice") << ""
                                                 << "wayland-0"
                                                 << ":0"
                                                 << "";
    }
    void choice()
    {
        QFETCH(QString, userChoice);
        QFETCH(QString, wayland);
        QFETCH(QString, display);
        QFETCH(QString, chosen);
        // Every row writes all three variables, setting or unsetting each one, so nothing leaks
        // over from the row before.
        const auto set = [](const char *name, const QString &value) {
            if (value == QLatin1String("-"))
                qunsetenv(name);
            else
                qputenv(name, value.toLocal8Bit());
        };
        set("QT_QPA_PLATFORM", userChoice);
        set("WAYLAND_DISPLAY", wayland);
        set("DISPLAY", display);

        ChoosePlatform();
        // Whether the variable is set is checked first, because qEnvironmentVariable returns an
        // empty string both for an unset and for an empty variable.
        QCOMPARE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"), chosen != QLatin1String("-"));
        if (chosen != QLatin1String("-"))
            QCOMPARE(qEnvironmentVariable("QT_QPA_PLATFORM"), chosen);

        // Once the application exists: the user's choice stays, ours goes.
        ForgetPlatformChoice();
        // The variable must end in the row's starting state: the Wayland-session row goes from
        // "wayland;xcb" back to unset, while the user's "xcb" row keeps "xcb".
        QCOMPARE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"), userChoice != QLatin1String("-"));
        if (userChoice != QLatin1String("-"))
            QCOMPARE(qEnvironmentVariable("QT_QPA_PLATFORM"), userChoice);
    }
};

// Only the environment is under test, so a QCoreApplication is enough and no window system is
// needed to run.
QTEST_GUILESS_MAIN(TestWindowSystem)
#include "tst_window_system.moc"
