// The texts of the settings folder that a user reads, made from the codes
// and values its logic hands over, in the "qvol::SettingsTexts" translation
// context.
#pragma once

#include "settings/SettingsLogic.h"

#include <QString>

namespace qvol::settings {

// The message box text of what a save met.
QString SaveNoticeText(const SaveNotice &notice);

} // namespace qvol::settings
