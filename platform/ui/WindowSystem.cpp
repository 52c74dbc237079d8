/*
 * Picks Qt's platform plug-in through QT_QPA_PLATFORM before the application starts, and remembers
 * in a process-wide flag whether it set that variable itself. ForgetPlatformChoice removes only a
 * variable set here. WindowOpacityWorks reports whether whole-window opacity works on the platform
 * that is running.
 */
#include "platform/ui/WindowSystem.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>

namespace qvol::ui {

namespace {

bool &ChoseIt()
{
    // Set only by ChoosePlatform, so ForgetPlatformChoice never removes a QT_QPA_PLATFORM the user
    // gave.
    static bool chose = false;
    return chose;
}

bool WaylandPluginInstalled()
{
    const QString dir = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/");
    return QFileInfo::exists(dir + QStringLiteral("libqwayland-generic.so"));
}

} // namespace

void ChoosePlatform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    QByteArray platform;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && WaylandPluginInstalled())
        platform = "wayland;xcb";
    else if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        platform = "xcb";
    if (platform.isEmpty())
        return;
    qputenv("QT_QPA_PLATFORM", platform);
    ChoseIt() = true;
}

void ForgetPlatformChoice()
{
    if (ChoseIt())
        qunsetenv("QT_QPA_PLATFORM");
    ChoseIt() = false;
}

bool WindowOpacityWorks()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform == QLatin1String("offscreen");
}

} // namespace qvol::ui
