/*
 * Loads embedded resources from Qt's ":/assets/" resource tree and returns their bytes or paths. A
 * name is checked first, then opened as a bitmap or a sound, and a scale of 2 opens a separate
 * "@2x.bmp" file. Each state icon maps to one base name, which gives either a single path or one
 * path per listed size. Any failure gives an empty result rather than an error.
 */
#include "assets/Assets.h"

#include <QFile>

namespace qvol {

namespace {

// Asset names are "QVOL_" plus a role and a number: letters, digits and
// underscores only, so a name can never reach another resource.
bool IsAssetName(const QString &name)
{
    // An empty name is refused here, so a bare ":/assets/.bmp" is never tried.
    if (name.isEmpty())
        return false;
    for (QChar c : name)
        if (!(c.isDigit() || c == QLatin1Char('_') || (c.unicode() < 128 && c.isLetter())))
            return false;
    return true;
}

QString IconBaseName(StateIcon icon)
{
    switch (icon) {
    case StateIcon::Connected: return QStringLiteral("icon-connected");
    case StateIcon::Disconnected: return QStringLiteral("icon-disconnected");
    case StateIcon::DnsError: return QStringLiteral("icon-dns-error");
    }
    // Reached only for a value outside the three enumerators; the callers treat the empty base as
    // "no icon".
    return QString();
}

} // namespace

QByteArray LoadAsset(const QString &name)
{
    if (!IsAssetName(name))
        return QByteArray();
    // The first extension that opens wins, so if both NAME.bmp and NAME.wav exist, the bitmap is
    // returned.
    for (const char *ext : {".bmp", ".wav"}) {
        QFile f(QStringLiteral(":/assets/") + name + QLatin1String(ext));
        if (f.open(QIODevice::ReadOnly))
            return f.readAll();
    }
    return QByteArray();
}

QByteArray LoadAsset(const QString &name, int scale)
{
    if (scale == 1)
        return LoadAsset(name);
    // Only scale 2 has files of its own. A sound name passes this test but finds no "@2x.bmp" and
    // gives an empty result.
    if (scale != 2 || !IsAssetName(name))
        return QByteArray();
    QFile f(QStringLiteral(":/assets/%1@2x.bmp").arg(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString StateIconPath(StateIcon icon)
{
    const QString base = IconBaseName(icon);
    return base.isEmpty() ? QString() : QStringLiteral(":/assets/%1.png").arg(base);
}

QList<int> StateIconSizes()
{
    return {16, 22, 24, 32, 48, 64, 128, 256};
}

QStringList StateIconPaths(StateIcon icon)
{
    const QString base = IconBaseName(icon);
    QStringList paths;
    if (base.isEmpty())
        return paths;
    // Follows the order of StateIconSizes(), e.g. size 16 of the connected icon gives
    // ":/assets/icons/16/icon-connected.png".
    for (int size : StateIconSizes())
        paths << QStringLiteral(":/assets/icons/%1/%2.png").arg(size).arg(base);
    return paths;
}

} // namespace qvol
