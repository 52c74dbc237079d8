/*
 * Words the platform's user-facing messages through QCoreApplication::translate in the
 * "qvol::PlatformTexts" context, so that an installed translator can replace any source text. Each
 * text is marked with QT_TRANSLATE_NOOP so the translation tools collect it, while Tr looks it up
 * only when called. Errno values are matched against a fixed table, with glibc's symbolic name as
 * the fallback. OutputErrorText maps each OutputError kind onto these words, and LoadQtTranslation
 * installs Qt's own catalogue once per application.
 */
#include "platform/Texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <cerrno>
#include <cstring>

namespace qvol {

namespace {

// The lookup happens at call time, so a translator installed after start still applies; when no
// translation is found, the source text is returned unchanged.
QString Tr(const char *text)
{
    return QCoreApplication::translate("qvol::PlatformTexts", text);
}

// One table entry: an errno value paired with its untranslated source text, which Tr turns into
// the user's words.
struct ErrnoWords {
    int err;
    const char *text;
};

// The system errors a file, a folder, a socket or a device can meet, in the
// user's words.
constexpr ErrnoWords kErrnoWords[] = {
    {EPERM, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "операция не разрешена")},
    {ENOENT, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "нет такого файла или папки")},
    {EINTR, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "операция прервана сигналом")},
    {EIO, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "ошибка ввода-вывода")},
    {ENXIO, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "нет такого устройства или адреса")},
    {EBADF, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "неверный дескриптор файла")},
    {EAGAIN, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "ресурс временно недоступен")},
    {ENOMEM, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "недостаточно памяти")},
    {EACCES, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "нет прав доступа")},
    {EBUSY, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "устройство или ресурс занято")},
    {EEXIST, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "файл уже существует")},
    {EXDEV, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "файл и папка находятся на разных файловых системах")},
    {ENODEV, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "нет такого устройства")},
    {ENOTDIR, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "часть пути не является папкой")},
    {EISDIR, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "это папка")},
    {EINVAL, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "недопустимый аргумент")},
    {ENFILE, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "в системе открыто слишком много файлов")},
    {EMFILE, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "программа открыла слишком много файлов")},
    {ETXTBSY, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "файл занят выполняемой программой")},
    {EFBIG, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "файл слишком велик")},
    {ENOSPC, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "на диске нет свободного места")},
    {ESPIPE, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "недопустимое позиционирование")},
    {EROFS, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "файловая система доступна только для чтения")},
    {EMLINK, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "слишком много ссылок")},
    {EPIPE, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "читающий процесс закрыл канал")},
    {ENAMETOOLONG, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "слишком длинное имя файла")},
    {ENOTEMPTY, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "папка не пуста")},
    {ELOOP, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "слишком много уровней символьных ссылок")},
    {ENOTSUP, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "операция не поддерживается")},
    {EADDRINUSE, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "адрес уже используется")},
    {EADDRNOTAVAIL, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "адрес недоступен")},
    {ENETDOWN, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "сеть не работает")},
    {ENETUNREACH, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "сеть недоступна")},
    {ECONNABORTED, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "соединение прервано")},
    {ECONNRESET, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "соединение сброшено другой стороной")},
    {ENOBUFS, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "недостаточно места в буфере")},
    {ETIMEDOUT, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "время ожидания истекло")},
    {ECONNREFUSED, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "в соединении отказано")},
    {EHOSTUNREACH, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "узел недоступен")},
    {EDQUOT, QT_TRANSLATE_NOOP("qvol::PlatformTexts", "превышена дисковая квота")},
};

} // namespace

QString SystemErrorText(int err)
{
    // A linear scan of the table in which the first matching entry wins.
    for (const ErrnoWords &words : kErrnoWords)
        if (words.err == err)
            return Tr(words.text);
    // glibc's symbolic name, the same in every language.
    const char *name = ::strerrorname_np(err);
    // strerrorname_np returns null for a value glibc does not know, such as 9999, so %1 then
    // becomes the decimal number itself.
    return Tr(QT_TRANSLATE_NOOP("qvol::PlatformTexts", "системная ошибка %1"))
        .arg(name ? QString::fromLatin1(name) : QString::number(err));
}

QString OutputErrorText(const OutputError &error)
{
    // Directory has the same source text as the EISDIR entry, so both read alike after
    // translation; Kind::None has nothing to word and yields an empty string.
    switch (error.kind) {
    case OutputError::Kind::System: return SystemErrorText(error.code);
    case OutputError::Kind::Directory: return Tr(QT_TRANSLATE_NOOP("qvol::PlatformTexts", "это папка"));
    case OutputError::Kind::Unsupported:
        return Tr(QT_TRANSLATE_NOOP("qvol::PlatformTexts", "это не файл, не канал и не символьное устройство"));
    case OutputError::Kind::NoReader: return Tr(QT_TRANSLATE_NOOP("qvol::PlatformTexts", "канал никто не читает"));
    case OutputError::Kind::None: break;
    }
    return QString();
}

QString StandardOutputNotWrittenText(int err)
{
    // The reason placed into %1 has already been translated by SystemErrorText.
    return Tr(QT_TRANSLATE_NOOP("qvol::PlatformTexts", "стандартный вывод не записан: %1")).arg(SystemErrorText(err));
}

QString PathProblemText(const QString &path, const QString &problem)
{
    // The two-argument arg fills both placeholders in one pass, so a '%1' that happens to sit
    // inside path is not read again as a placeholder.
    return Tr(QT_TRANSLATE_NOOP("qvol::PlatformTexts", "%1: %2")).arg(path, problem);
}

QString NotAPrivateFolderText()
{
    return Tr(QT_TRANSLATE_NOOP("qvol::PlatformTexts", "не является личной папкой пользователя"));
}

bool LoadQtTranslation()
{
    // Owned by the application: gone with it, loaded again for the next.
    static QPointer<QTranslator> loaded;
    // This returns true while an earlier translator is still alive, and false when there is no
    // application yet.
    if (loaded || !QCoreApplication::instance())
        return !loaded.isNull();
    // The translator is parented to the application, which deletes it along with itself; the
    // QPointer then becomes null, so the next application loads it again.
    auto *translator = new QTranslator(QCoreApplication::instance());
    // QTranslator tries file names built from the locale's languages, such as qtbase_ru_RU.qm and
    // then qtbase_ru.qm, in Qt's translations folder.
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    loaded = translator;
    return true;
}

QString FolderNotCreatedText(const QString &dir)
{
    return Tr(QT_TRANSLATE_NOOP("qvol::PlatformTexts", "Не удалось создать папку «%1».")).arg(dir);
}

QString FileNotWrittenText(const QString &path, const QString &reason)
{
    // The reason arrives already worded by SystemErrorText or OutputErrorText.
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

// Even "OK" goes through Tr, so a translation file can replace it.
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
