// The program's entry and its end: the application object, the creation of
// the eight windows, the confirmation before exit.
#pragma once

#include "shell/ui/Hooks.h"

#include <QApplication>
#include <QString>

class TForm1;

namespace qvol::ui {

// The application object. An exception that escapes an event handler is
// shown in an error box with its text, and the program goes on.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Sets the application's names and the program icon of every window. The
// windows carry their own captions as they are: no application name is
// appended to them.
void SetApplicationTitle();

// Makes Russian the default locale whatever LANG says (the calendars' month
// and day names, the first day of the week) and loads Qt's own Russian texts
// (the buttons of message boxes, the context menus of edit fields). Without
// the translation files those texts stay English; the program's boxes name
// their buttons themselves.
void InstallTranslations();

// Creates the eight windows once, in the order TForm1, TForm2, TForm3,
// TForm6, TForm8, TForm4, TForm5, TForm7, assigns Form1..Form8 and runs the
// main window's FormCreate right after it is built and its requests are
// wired (ConnectMainWindow); the adapter choice is
// made before the statistics window. All wiring between the windows is made
// here: the main window's buttons and menu items open the others, the
// adapter lists show the adapter choice, the pop-up hint follows the tray
// icons. Only then is the start-up timer started: a box
// shown while the windows are being created runs a nested event loop, and
// the start-up must not run inside it.
void CreateForms();

// Makes the adapter choice (Adapters) from the system's adapters, once,
// before the windows that show it.
void CreateAdapterChoice();

// The adapter lists of the statistics window and the rules editor show the
// adapter choice from now on (the settings dialog is given it when it is
// built). Windows not created are left out.
void ConnectAdapterLists();

// Ties the settings dialog to the windows: picking another adapter zeroes
// the main window's speed lines; its link opens the rules editor. Called
// once the dialog exists; windows not created are left out.
void ConnectSettingsDialog();

// An interface that appeared while the program runs joins the adapter
// choice (and so the three adapter lists) unless it is listed already.
// Nothing is ever removed.
void AddAppearedAdapter(const QString &name);

// Watches the interfaces for the rest of the process (called once the
// windows exist): each one that appears is listed (AddAppearedAdapter) and
// the default adapter is decided again at each change of the network.
void WatchAdapters();

// The whole program: application object, windows, message loop. Never
// returns normally: the process ends with status 0. With "--report" it only
// prints the statistics (viewer/Report.h) and returns its exit status.
int RunApplication(int argc, char **argv);

// Asks "Вы действительно хотите закрыть программу?"; on Yes the process ends
// at once with status 0. While the question is open, another call brings it
// to the front and asks nothing more.
void ConfirmExit();

// Ties the main window's requests to the program: the windows its buttons
// and menu items open (those not created are left out when asked for), the
// public IP lookup, the workers of the start-up (each through its startup
// hook when a test set one), the copy of the IP and the exit.
void ConnectMainWindow(TForm1 *main);

} // namespace qvol::ui
