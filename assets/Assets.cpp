#include "assets/Assets.h"

#include <QFile>

namespace qvol {

QByteArray LoadAsset(const QString &name)
{
    for (const char *ext : {".bmp", ".wav"}) {
        QFile f(QStringLiteral(":/assets/") + name + QLatin1String(ext));
        if (f.open(QIODevice::ReadOnly))
            return f.readAll();
    }
    return QByteArray();
}

QStringList AssetNames()
{
    QStringList names;
    for (const char *n : {"CLOSE", "MINIMIZE", "LOGBTN", "STATBTN"})
        for (int i = 1; i <= 2; ++i)
            names << QStringLiteral("QVOL_%1_%2").arg(QLatin1String(n)).arg(i);
    for (int i = 1; i <= 4; ++i)
        names << QStringLiteral("QVOL_BUTTON_%1").arg(i);
    for (int i = 1; i <= 10; ++i)
        names << QStringLiteral("QVOL_CONTROLS_%1").arg(i);
    for (int i = 1; i <= 3; ++i)
        names << QStringLiteral("QVOL_SOUND_%1").arg(i);
    return names;
}

QString StateIconPath(StateIcon icon)
{
    switch (icon) {
    case StateIcon::Connected: return QStringLiteral(":/assets/icon-connected.png");
    case StateIcon::Disconnected: return QStringLiteral(":/assets/icon-disconnected.png");
    case StateIcon::DnsError: return QStringLiteral(":/assets/icon-dns-error.png");
    }
    return QString();
}

} // namespace qvol
