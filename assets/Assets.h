// The embedded bitmaps and sounds, by name ("QVOL_CLOSE_1", "QVOL_SOUND_2").
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace qvol {

// The complete file (BMP or RIFF WAVE) of an embedded asset; empty when
// there is no asset of that name. Read anew on every call.
QByteArray LoadAsset(const QString &name);

// The bitmap drawn for `scale` device pixels to a pixel: 1 gives
// LoadAsset(name), 2 the same picture at twice the width and height. Empty
// for other scales and for sounds.
QByteArray LoadAsset(const QString &name, int scale);

// The notification-area icons and the program icon, as resource paths
// usable with QIcon. StateIconPath gives one 64-pixel image; StateIconPaths
// gives the same icon drawn for each size in StateIconSizes() (smallest
// first), to be added to one QIcon so that small sizes stay sharp. The
// connected icon is the program icon.
enum class StateIcon { Connected, Disconnected, DnsError };
QString StateIconPath(StateIcon icon);
QStringList StateIconPaths(StateIcon icon);
QList<int> StateIconSizes();

} // namespace qvol
