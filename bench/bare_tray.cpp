// The reference for the program's resident memory: the least a Qt 6 tray
// program has to carry. One QApplication, one notification-area icon with a
// one-entry menu, one hidden top-level widget, and the event loop; nothing
// else is loaded or created. bench/run starts it beside the program under
// the same X server and tray host and compares their RSS and PSS.
#include <QAction>
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QWidget window; // created like a main window, never shown
    window.setWindowTitle(QStringLiteral("bare tray"));

    QPixmap pixmap(22, 22);
    pixmap.fill(QColor(0x2e, 0x9e, 0x44));
    QMenu menu;
    QObject::connect(menu.addAction(QStringLiteral("Quit")), &QAction::triggered, &app, &QApplication::quit);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setToolTip(QStringLiteral("bare tray"));
    tray.setContextMenu(&menu);
    tray.show();

    return app.exec();
}
