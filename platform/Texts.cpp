#include "platform/Texts.h"

#include <QCoreApplication>

namespace qvol {

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("qvol::PlatformTexts", text);
}

} // namespace

QString FolderNotCreatedText(const QString &dir)
{
    return Tr(QT_TRANSLATE_NOOP("qvol::PlatformTexts", "Не удалось создать папку «%1».")).arg(dir);
}

QString FileNotWrittenText(const QString &path, const QString &reason)
{
    return Tr(QT_TRANSLATE_NOOP("qvol::PlatformTexts", "Не удалось записать файл «%1»: %2")).arg(path, reason);
}

QString FileNotRemovedText(const QString &path, const QString &reason)
{
    return Tr(QT_TRANSLATE_NOOP("qvol::PlatformTexts", "Не удалось удалить файл «%1»: %2")).arg(path, reason);
}

QString BannerTitleText()
{
    return Tr(QT_TRANSLATE_NOOP("qvol::PlatformTexts", "Quorvane Group в сети"));
}

QString BannerLineText()
{
    return Tr(
        QT_TRANSLATE_NOOP("qvol::PlatformTexts", "Новые версии, советы и поддержка \u2014 на нашем сайте \u203a"));
}

QString OkButtonText()
{
    return Tr(QT_TRANSLATE_NOOP("qvol::PlatformTexts", "OK"));
}

QString YesButtonText()
{
    return Tr(QT_TRANSLATE_NOOP("qvol::PlatformTexts", "Да"));
}

QString NoButtonText()
{
    return Tr(QT_TRANSLATE_NOOP("qvol::PlatformTexts", "Нет"));
}

} // namespace qvol
