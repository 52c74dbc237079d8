// The texts of amounts and speeds. Units are decimal: 1 Мб is 1 000 000
// bytes, 1 Гб is 1000 Мб, 1 Кб/с is 1000 bytes per second.
#pragma once

#include <QString>

namespace qvol {

// An amount in whole megabytes: "999 Мб", "1.05 Гб".
QString VolumeText(qint64 megabytes);
// A speed in bytes per second: "12 Кб/с", "2.3 Мб/с".
QString SpeedText(qint64 bytesPerSecond);

} // namespace qvol
