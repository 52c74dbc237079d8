// The texts of the platform that a user reads, in the "qvol::PlatformTexts"
// translation context: the autostart entry's errors, the banner's lines and
// the message boxes' buttons.
#pragma once

#include <QString>

namespace qvol {

// "Не удалось создать папку «dir»."
QString FolderNotCreatedText(const QString &dir);
// "Не удалось записать файл «path»: reason"
QString FileNotWrittenText(const QString &path, const QString &reason);
// "Не удалось удалить файл «path»: reason"
QString FileNotRemovedText(const QString &path, const QString &reason);

// The two lines of the main window's banner.
QString BannerTitleText();
QString BannerLineText();

// The buttons of the message boxes: "OK", "Да", "Нет".
QString OkButtonText();
QString YesButtonText();
QString NoButtonText();

} // namespace qvol
