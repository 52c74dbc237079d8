// The texts of the settings folder that a user reads, made from the codes
// and values its logic hands over, in the "qvol::SettingsTexts" translation
// context.
#pragma once

#include "settings/SettingsLogic.h"

#include <QString>
#include <QStringList>

namespace qvol::settings {

// The message box text of what a save met.
QString SaveNoticeText(const SaveNotice &notice);

// The rules editor: the first entry of its rule list, the box of an invalid
// input, the deletion question, the period list's items ("за сутки", "за
// месяц") and the box of an amount that is no whole number.
QString NewRuleItemText();
QString InvalidRuleInputText();
QString DeleteRuleQuestionText();
QStringList PeriodItems();
QString AmountConversionError(const QString &text);
// The box of an amount that is a whole number above the largest threshold.
QString AmountTooLargeText(const QString &text, qint64 largest);
// The box of a per-month rule's start day that is no whole number of
// first..last.
QString StartDayRangeText(int first, int last);

} // namespace qvol::settings
