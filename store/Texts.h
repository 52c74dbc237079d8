// The texts of the store that a user reads: made here from the values the
// store hands over, in the "Store" translation context.
#pragma once

#include "platform/WriteBlock.h"

#include <QString>

namespace qvol {

// Why a write to the store file `hivePath` was refused, with the operation
// that met it and the store's own words: "Хранилище настроек «…»: на диске
// нет свободного места (commit: …)". Empty for WriteBlock::Unknown.
QString WriteBlockText(WriteBlock block, const QString &hivePath, const QString &operation, const QString &detail);

} // namespace qvol
