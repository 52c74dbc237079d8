/*
 * Turns the conditions of the settings store and the connection history into readable texts, whose
 * source strings are Russian and go through QCoreApplication::translate under the context
 * qvol::StoreTexts. Literals kept in a table or a variable are marked with QT_TRANSLATE_NOOP and
 * translated only when used, so the translation tools still find them. Every template is filled by
 * Fill rather than QString::arg, so text put in for one placeholder is never scanned for the next.
 * SqliteResultText is the shared piece: HistoryErrorText builds on it, and SystemErrorText
 * supplies the errno descriptions.
 */
#include "store/Texts.h"

#include "platform/Texts.h"
#include "store/ConnectionHistory.h"

#include <QCoreApplication>

#include <sqlite3.h>

namespace qvol {

namespace {

// Puts values[n - 1] for each %n (n from 1 to 9) in one pass, so that a
// value holding "%2" stays as it is.
QString Fill(const QString &text, const QStringList &values)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Only a '%' directly followed by 1 to 9 is a placeholder: "%0", "%a" and a '%' at the
        // very end are copied as they are, and "%12" is %1 followed by the character 2.
        if (c == u'%' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
            // Maps '1' to index 0, so "%3" picks values[2].
            const int n = text[i + 1].unicode() - '1';
            // A placeholder with no value, such as %4 with three values, falls through and is
            // copied literally, one character per pass.
            if (n < values.size()) {
                out += values[n];
                // Skips the digit so that the inserted value is never scanned: filling "%1 %2"
                // with {"%2", "x"} gives "%2 x".
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Pairs a primary SQLite result code with the source text of its description, which is translated
// only when it is looked up.
struct SqliteWords {
    int code;
    const char *text;
};

// The primary result codes an error can carry.
constexpr SqliteWords kSqliteWords[] = {
    {SQLITE_ERROR, QT_TRANSLATE_NOOP("qvol::StoreTexts", "ошибка в запросе или в устройстве файла")},
    {SQLITE_INTERNAL, QT_TRANSLATE_NOOP("qvol::StoreTexts", "внутренняя ошибка SQLite")},
    {SQLITE_PERM, QT_TRANSLATE_NOOP("qvol::StoreTexts", "доступ запрещён")},
    {SQLITE_ABORT, QT_TRANSLATE_NOOP("qvol::StoreTexts", "операция прервана")},
    {SQLITE_BUSY, QT_TRANSLATE_NOOP("qvol::StoreTexts", "файл заблокирован другим соединением")},
    {SQLITE_LOCKED, QT_TRANSLATE_NOOP("qvol::StoreTexts", "таблица заблокирована")},
    {SQLITE_NOMEM, QT_TRANSLATE_NOOP("qvol::StoreTexts", "недостаточно памяти")},
    {SQLITE_READONLY, QT_TRANSLATE_NOOP("qvol::StoreTexts", "файл доступен только для чтения")},
    {SQLITE_INTERRUPT, QT_TRANSLATE_NOOP("qvol::StoreTexts", "операция прервана")},
    {SQLITE_IOERR, QT_TRANSLATE_NOOP("qvol::StoreTexts", "ошибка ввода-вывода")},
    {SQLITE_CORRUPT, QT_TRANSLATE_NOOP("qvol::StoreTexts", "файл базы данных повреждён")},
    {SQLITE_NOTFOUND, QT_TRANSLATE_NOOP("qvol::StoreTexts", "неизвестная операция")},
    {SQLITE_FULL, QT_TRANSLATE_NOOP("qvol::StoreTexts", "на диске нет свободного места")},
    {SQLITE_CANTOPEN, QT_TRANSLATE_NOOP("qvol::StoreTexts", "файл не удалось открыть")},
    {SQLITE_PROTOCOL, QT_TRANSLATE_NOOP("qvol::StoreTexts", "ошибка протокола блокировки")},
    {SQLITE_SCHEMA, QT_TRANSLATE_NOOP("qvol::StoreTexts", "устройство базы данных изменилось")},
    {SQLITE_TOOBIG, QT_TRANSLATE_NOOP("qvol::StoreTexts", "строка или значение слишком велики")},
    {SQLITE_CONSTRAINT, QT_TRANSLATE_NOOP("qvol::StoreTexts", "нарушено ограничение базы данных")},
    {SQLITE_MISMATCH, QT_TRANSLATE_NOOP("qvol::StoreTexts", "несовпадение типа данных")},
    {SQLITE_MISUSE, QT_TRANSLATE_NOOP("qvol::StoreTexts", "неверное использование библиотеки SQLite")},
    {SQLITE_NOLFS, QT_TRANSLATE_NOOP("qvol::StoreTexts", "файлы больше 2 ГБ не поддерживаются")},
    {SQLITE_AUTH, QT_TRANSLATE_NOOP("qvol::StoreTexts", "в доступе отказано")},
    {SQLITE_RANGE, QT_TRANSLATE_NOOP("qvol::StoreTexts", "номер параметра вне диапазона")},
    {SQLITE_NOTADB, QT_TRANSLATE_NOOP("qvol::StoreTexts", "файл не является базой данных")},
};

} // namespace

QString SqliteResultText(int resultCode, int systemErrno)
{
    // SQLite's extended result codes keep the primary code in the low byte, so SQLITE_IOERR_READ
    // (266 = 10 + 256) reads as SQLITE_IOERR (10).
    const int primary = resultCode & 0xFF;
    QString text;
    // A linear scan; the codes in the table are distinct, so at most one entry matches.
    for (const SqliteWords &words : kSqliteWords)
        if (words.code == primary)
            text = QCoreApplication::translate("qvol::StoreTexts", words.text);
    // For a code not in the table the number shown is resultCode as passed, extended bits
    // included, not the primary code.
    if (text.isEmpty())
        text = QCoreApplication::translate("qvol::StoreTexts", "ошибка SQLite %1").arg(resultCode);
    // A zero errno means no system error is known; otherwise its description follows after a
    // colon, joined by Fill so that a '%' in the first part is not taken for a placeholder.
    if (systemErrno != 0)
        text = Fill(QCoreApplication::translate("qvol::StoreTexts", "%1: %2"), {text, SystemErrorText(systemErrno)});
    return text;
}

QString HistoryErrorText(const HistoryError &error)
{
    // Each problem picks its template; only Sqlite passes the stored result code and errno on to
    // SqliteResultText.
    switch (error.problem()) {
    case HistoryError::Problem::Sqlite:
        return Fill(QCoreApplication::translate("qvol::StoreTexts", "файл «%1» (%2): %3"),
                    {error.path(), error.operation(), SqliteResultText(error.code(), error.systemErrno())});
    case HistoryError::Problem::NotAHistory:
        return Fill(QCoreApplication::translate("qvol::StoreTexts", "файл «%1» не является историей подключения"),
                    {error.path()});
    case HistoryError::Problem::CannotMakeFolder:
        return Fill(QCoreApplication::translate("qvol::StoreTexts", "не удалось создать папку «%1»: %2"),
                    {error.path(), SystemErrorText(error.systemErrno())});
    // Other, and any problem outside the named cases, leaves the switch and gives the exception's
    // own message.
    case HistoryError::Problem::Other: break;
    }
    return QString::fromUtf8(error.what());
}

QString WriteBlockText(WriteBlock block, const QString &hivePath, const QString &operation, const QString &detail)
{
    // cause stays a source literal whichever case sets it, and is translated once, inside the
    // final Fill.
    const char *cause = nullptr;
    switch (block) {
    case WriteBlock::DiskFull: cause = QT_TRANSLATE_NOOP("qvol::StoreTexts", "на диске нет свободного места"); break;
    case WriteBlock::ReadOnlyFileSystem:
        cause = QT_TRANSLATE_NOOP("qvol::StoreTexts", "файловая система доступна только для чтения");
        break;
    case WriteBlock::NoPermission:
        cause = QT_TRANSLATE_NOOP("qvol::StoreTexts", "нет прав на запись в файл или его папку");
        break;
    // With no known cause the result is an empty string; the other three cases build the whole
    // sentence.
    case WriteBlock::Unknown: return QString();
    }
    // Slots: %1 the store file, %2 the translated cause, %3 the operation, %4 the detail.
    return Fill(QCoreApplication::translate("qvol::StoreTexts", "Хранилище настроек «%1»: %2 (%3: %4)"),
                {hivePath, QCoreApplication::translate("qvol::StoreTexts", cause), operation, detail});
}

QString StoreProblemText(StoreProblem problem, const QStringList &values)
{
    // Holds the untranslated source literal picked by the switch; it is translated once, at the
    // end.
    const char *text = nullptr;
    switch (problem) {
    // Each template sets what values must hold: %1 is the path, key or value name; for a value, %2
    // is its key; the remaining slots take the operation and the detail, or type names and sizes.
    case StoreProblem::BadKeyPath:
        text = QT_TRANSLATE_NOOP("qvol::StoreTexts", "Неверный путь ключа реестра «%1»");
        break;
    case StoreProblem::FileDamagedOrForeign:
        text =
            QT_TRANSLATE_NOOP("qvol::StoreTexts", "Файл «%1» повреждён или не является хранилищем настроек (%2: %3)");
        break;
    case StoreProblem::Busy:
        text = QT_TRANSLATE_NOOP("qvol::StoreTexts",
                                 "Хранилище настроек «%1» занято другой программой или потоком (%2: %3)");
        break;
    case StoreProblem::NoAccess:
        text = QT_TRANSLATE_NOOP("qvol::StoreTexts", "Нет доступа к хранилищу настроек «%1» или к его папке (%2: %3)");
        break;
    case StoreProblem::Failed:
        text = QT_TRANSLATE_NOOP("qvol::StoreTexts", "Ошибка хранилища настроек «%1» (%2): %3");
        break;
    case StoreProblem::CannotMakeFolder:
        text = QT_TRANSLATE_NOOP("qvol::StoreTexts", "Не удалось создать папку «%1»: %2");
        break;
    case StoreProblem::CannotMakeFile:
        text = QT_TRANSLATE_NOOP("qvol::StoreTexts", "Не удалось создать файл «%1»: %2");
        break;
    case StoreProblem::NotAStore:
        text = QT_TRANSLATE_NOOP("qvol::StoreTexts", "Файл «%1» не является хранилищем настроек Quorvane Ostrelink");
        break;
    case StoreProblem::FileDamaged:
        text = QT_TRANSLATE_NOOP("qvol::StoreTexts", "Файл «%1» повреждён: проверка целостности нашла ошибки");
        break;
    case StoreProblem::WriteAborted:
        text = QT_TRANSLATE_NOOP("qvol::StoreTexts", "Запись в хранилище настроек «%1» прервана: транзакция отменена");
        break;
    case StoreProblem::KeyDeleted: text = QT_TRANSLATE_NOOP("qvol::StoreTexts", "Ключ реестра «%1» был удалён"); break;
    case StoreProblem::ThreadAlreadyWriting:
        text = QT_TRANSLATE_NOOP("qvol::StoreTexts", "Хранилище настроек «%1»: на этом потоке уже идёт запись");
        break;
    case StoreProblem::TransactionOver:
        text = QT_TRANSLATE_NOOP("qvol::StoreTexts", "Транзакция хранилища настроек уже завершена");
        break;
    case StoreProblem::NoOpenKey:
        text = QT_TRANSLATE_NOOP("qvol::StoreTexts", "Операция %1 без открытого ключа реестра");
        break;
    // Expects four values: the value name, the key, the type found and the type wanted.
    case StoreProblem::WrongType:
        text = QT_TRANSLATE_NOOP("qvol::StoreTexts", "Значение «%1» ключа «%2» имеет тип %3, ожидался %4");
        break;
    case StoreProblem::MissingValue:
        text = QT_TRANSLATE_NOOP("qvol::StoreTexts", "Значение «%1» отсутствует в ключе «%2»");
        break;
    case StoreProblem::NotAFloat:
        text = QT_TRANSLATE_NOOP("qvol::StoreTexts", "Значение «%1» ключа «%2» не является числом (ожидались 8 байт "
                                                     "REG_BINARY, найдено %3 байт %4)");
        break;
    case StoreProblem::NotAWholeNumber:
        text = QT_TRANSLATE_NOOP("qvol::StoreTexts", "Значение «%1» ключа «%2» не является целым числом");
        break;
    case StoreProblem::DwordSize:
        text = QT_TRANSLATE_NOOP("qvol::StoreTexts",
                                 "Значение REG_DWORD «%1» ключа «%2» должно занимать 4 байта, а не %3");
        break;
    case StoreProblem::RootKeyNotDeletable:
        // RootKeyNotDeletable and TransactionOver have no placeholders, so any values given are
        // ignored.
        text = QT_TRANSLATE_NOOP("qvol::StoreTexts", "Корневой ключ удалить нельзя");
        break;
    }
    // Values beyond those the template uses are ignored, and a placeholder without a value stays
    // in the text as "%n".
    return Fill(QCoreApplication::translate("qvol::StoreTexts", text), values);
}

QString StoreOperationText(StoreOperation operation, const QString &key, const QString &value)
{
    // Value, WriteValue and DeleteValue pass the value name as %1 and the key as %2; Key,
    // CreateKey and DeleteKey ignore value.
    switch (operation) {
    case StoreOperation::Key: return Fill(QCoreApplication::translate("qvol::StoreTexts", "ключ «%1»"), {key});
    case StoreOperation::Value:
        return Fill(QCoreApplication::translate("qvol::StoreTexts", "значение «%1» ключа «%2»"), {value, key});
    case StoreOperation::CreateKey:
        return Fill(QCoreApplication::translate("qvol::StoreTexts", "создание ключа «%1»"), {key});
    case StoreOperation::WriteValue:
        return Fill(QCoreApplication::translate("qvol::StoreTexts", "запись: значение «%1» ключа «%2»"), {value, key});
    case StoreOperation::DeleteValue:
        return Fill(QCoreApplication::translate("qvol::StoreTexts", "удаление: значение «%1» ключа «%2»"),
                    {value, key});
    case StoreOperation::DeleteKey:
        return Fill(QCoreApplication::translate("qvol::StoreTexts", "удаление: ключ «%1»"), {key});
    }
    // Reached only for an operation outside the named cases, giving an empty text.
    return QString();
}

} // namespace qvol
