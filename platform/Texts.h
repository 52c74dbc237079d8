// The texts of the platform that a user reads, in the "qvol::PlatformTexts"
// translation context: the autostart entry's errors, the banner's lines,
// the message boxes' buttons and the causes of the system's errors.
#pragma once

#include "platform/OutputFile.h"

#include <QString>

namespace qvol {

// "Не удалось создать папку «dir»."
QString FolderNotCreatedText(const QString &dir);
// "Не удалось записать файл «path»: reason"
QString FileNotWrittenText(const QString &path, const QString &reason);
// "Не удалось удалить файл «path»: reason"
QString FileNotRemovedText(const QString &path, const QString &reason);

// What an errno value means, in the user's words: "нет свободного места на
// диске". Every system error a user reads is worded here; one without its
// own words is "системная ошибка ENAME".
QString SystemErrorText(int err);
// Why an output file could not be written: a system error as above, "это
// папка", "это не файл, не канал и не символьное устройство", "канал никто
// не читает".
QString OutputErrorText(const OutputError &error);
// "стандартный вывод не записан: reason"
QString StandardOutputNotWrittenText(int err);

// "path: problem"
QString PathProblemText(const QString &path, const QString &problem);
// "не является личной папкой пользователя" (a link, another user's, open
// to others)
QString NotAPrivateFolderText();

// Loads Qt's own Russian texts (qtbase_ru.qm) into the application once, so
// the texts that Qt makes (its dialogs' buttons, its edit fields' menus,
// its option parser) are Russian. False when the translation is not
// installed (Debian package qt6-translations-l10n).
bool LoadQtTranslation();

// The two lines of the main window's banner.
QString BannerTitleText();
QString BannerLineText();

// The buttons of the message boxes: "OK", "Да", "Нет".
QString OkButtonText();
QString YesButtonText();
QString NoButtonText();

} // namespace qvol
