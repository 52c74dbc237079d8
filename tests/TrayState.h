// What the program's notification-area icon shows, as the tests read it.
#pragma once

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QObject>
#include <QString>
#include "platform/ui/Tray.h"

namespace qvol::test {

// The state entry ("TrayIcon1", "TrayIcon2", "TrayIcon3") whose picture the
// main window's one notification-area icon shows, or what is wrong instead:
// no icon, several icons, the icon hidden, or a picture that is not the
// checked state's.
inline QString ShownTrayState(const QObject *mainWindow)
{
    const QList<qvol::ui::TrayItem *> icons = mainWindow->findChildren<qvol::ui::TrayItem *>();
    if (icons.size() != 1)
        return QStringLiteral("%1 tray icons").arg(icons.size());
    const qvol::ui::TrayItem *icon = icons.constFirst();
    const auto *states = mainWindow->findChild<QActionGroup *>(QStringLiteral("TrayStates"));
    const QAction *checked = states ? states->checkedAction() : nullptr;
    if (!checked)
        return QStringLiteral("no state checked");
    if (!icon->IsVisible())
        return QStringLiteral("icon hidden");
    if (icon->Icon().cacheKey() != checked->icon().cacheKey())
        return QStringLiteral("icon is not the picture of ") + checked->objectName();
    return checked->objectName();
}

} // namespace qvol::test
