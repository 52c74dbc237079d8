/*
 * Turns the viewer's report figures, option and file errors, usages and rule and connection lines
 * into Russian source texts, passed through Qt translation in the qvol::ViewerTexts context. Some
 * functions mark their source with QT_TRANSLATE_NOOP and translate it through translated; the rule
 * and connection texts call QCoreApplication::translate directly with the same context.
 * Placeholders are filled with QString::arg, and several texts are built from others:
 * ReportHelpText reuses the connection and rules usages, and RegFileErrorText wraps
 * RegFileErrorMessage. No function keeps state; each result depends only on its arguments and the
 * installed translators.
 */
#include "viewer/Texts.h"

#include "traffic/Texts.h"

#include <QCoreApplication>
#include <QLocale>

namespace qvol {

namespace {

// Every text is marked with QT_TRANSLATE_NOOP in this file's context and
// translated here.
QString translated(const char *source)
{
    // The context has to match the one given to QT_TRANSLATE_NOOP at each text; when no
    // translation is found, Qt returns the Russian source unchanged.
    return QCoreApplication::translate("qvol::ViewerTexts", source);
}

// The text with its %1 and %2 replaced at once, so that a value holding
// "%2" stays as it is.
QString withArgs(const QString &text, const QStringList &args)
{
    // Chained arg calls would fill a %2 carried inside the first value. For a text «%1» «%2» with
    // values x%2 and y, chaining gives «xy» «y», while arg(a, b) keeps «x%2» «y». With no args the
    // markers stay, and args past the second are ignored.
    switch (args.size()) {
    case 0: return text;
    case 1: return text.arg(args[0]);
    default: return text.arg(args[0], args[1]);
    }
}

// Returns the untranslated source, marked only for extraction; RegFileErrorMessage translates it
// and fills its markers from the error's args. Texts without markers ignore the args.
const char *regFileMessage(RegFileError::Code code)
{
    using Code = RegFileError::Code;
    switch (code) {
    case Code::Unreadable: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "файл не читается (%1)");
    case Code::FileTooLarge: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "файл больше %1 МиБ");
    case Code::NotOpen: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "файл не открыт для чтения");
    case Code::BigEndian:
        return QT_TRANSLATE_NOOP("qvol::ViewerTexts",
                                 "неверная метка порядка байтов (UTF-16 big-endian не поддерживается)");
    case Code::EmptyFile: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "файл пуст, это не файл реестра");
    case Code::NoHeader:
        // Both markers take the two accepted first lines, in the order the error lists them.
        return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "это не файл реестра: первая строка должна быть «%1» или «%2»");
    case Code::NoCodePage:
        return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "кодировка Windows-1251 недоступна в этой системе");
    case Code::LineTooLong: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "строка длиннее %1 МиБ");
    case Code::TruncatedUtf16: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "файл UTF-16 обрывается посреди знака");
    case Code::BadUtf8: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "неверная последовательность UTF-8");
    case Code::UnterminatedName: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "имя значения без закрывающей кавычки");
    case Code::UnterminatedString: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "строка без закрывающей кавычки");
    case Code::KeyWithoutBracket:
        return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "строка ключа без закрывающей скобки «]»");
    case Code::UnknownRoot: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "неизвестный корневой раздел «%1»");
    case Code::EmptyKeyName: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "пустое имя ключа в пути «%1»");
    case Code::KeyNameTooLong: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "имя ключа длиннее %1 знаков");
    case Code::BreakNotAfterComma: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "перенос строки не после запятой");
    case Code::StrayBackslash:
        return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "лишний знак «\\» в шестнадцатеричных данных");
    case Code::BadHexByte: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "неверный байт в шестнадцатеричных данных");
    case Code::ValueTooLong: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "значение длиннее %1 МиБ");
    case Code::BadHexData: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "неверные шестнадцатеричные данные");
    case Code::DataCutOff: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "данные обрываются в конце файла");
    case Code::BadContinuation:
        return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "строка продолжения должна начинаться с шестнадцатеричной цифры");
    case Code::ValueOutsideKey: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "значение вне ключа");
    case Code::ValueNameTooLong: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "имя значения длиннее %1 знаков");
    case Code::NoEquals: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "после имени значения нет знака «=»");
    case Code::TrailingAfterDash: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "лишние знаки после «-»");
    case Code::TrailingAfterString: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "лишние знаки после строки");
    case Code::BadDword:
        return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "число dword должно состоять из 1–8 шестнадцатеричных цифр");
    case Code::BadHexType: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "неверный тип значения hex(…)");
    case Code::NoHexColon: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "после hex нет двоеточия");
    case Code::UnknownData: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "неизвестный вид данных значения");
    case Code::NotKeyOrValue:
        return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "строка не является ни ключом, ни значением");
    case Code::StatisticsDeletesKey:
        return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "файл статистики не может удалять ключи («%1»)");
    case Code::StatisticsDeletesValue:
        return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "файл статистики не может удалять значения («%1»)");
    case Code::OutsideStatistics:
        // %1 is the key that was read and %2 the statistics section it should lie under.
        return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "ключ «%1» лежит вне раздела статистики «%2»");
    case Code::BelowRecords: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "ключ «%1» глубже записей статистики");
    case Code::ValueNotInRecord:
        return QT_TRANSLATE_NOOP("qvol::ViewerTexts",
                                 "значение «%1» в ключе «%2», который не является записью статистики");
    case Code::NotStatisticsValue:
        return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "значение «%1» не является значением статистики (допустимы %2)");
    case Code::NotEightBytes:
        return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "значение «%1» должно быть двоичным (hex:) из 8 байт");
    case Code::NotFiniteNumber:
        return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "значение «%1» не является конечным числом");
    case Code::OtherRoot:
        return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "хранилище содержит только раздел HKEY_LOCAL_MACHINE, а не %1");
    case Code::DeleteRoot: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "корневой раздел удалить нельзя");
    case Code::DwordSize:
        // %1 is the value name and %2 the byte count that was found instead.
        return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "значение REG_DWORD «%1» должно занимать 4 байта, а не %2");
    case Code::CannotCreate: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "файл «%1» не удалось создать: %2");
    case Code::CannotWrite: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "файл «%1» не удалось записать: %2");
    case Code::CannotWriteNoFile:
        return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "файл «%1» не удалось записать: нет файла");
    case Code::CannotWriteClosed:
        return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "файл «%1» не удалось записать: файл закрыт");
    case Code::CannotOpen: return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "файл «%1» не удалось открыть: %2");
    }
    // Reached only for a code value the switch does not list, such as one cast from an integer.
    return QT_TRANSLATE_NOOP("qvol::ViewerTexts", "неверный файл реестра");
}

} // namespace

// Each option error fills %1 with the value it is given. RepeatedOption supplies its own two
// dashes, so it expects the bare option name. Other, and any value outside the switch, gives the
// generic command-line text and ignores value.
QString ReportOptionErrorText(ReportOptionError error, const QString &value)
{
    switch (error) {
    case ReportOptionError::UnknownOption:
        return translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "неизвестный параметр «%1»")).arg(value);
    case ReportOptionError::MissingValue:
        return translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "после параметра %1 не указано значение")).arg(value);
    case ReportOptionError::UnexpectedValue:
        return translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "параметр %1 указывается без значения")).arg(value);
    case ReportOptionError::ExtraArgument:
        return translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "лишний аргумент «%1»")).arg(value);
    case ReportOptionError::RepeatedOption:
        return translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "параметр --%1 указан дважды")).arg(value);
    case ReportOptionError::NotADate:
        return translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "«%1» не является датой вида дд.ММ.гггг")).arg(value);
    case ReportOptionError::Other: break;
    }
    return translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "неверные параметры командной строки"));
}

// Two lines. The chart usage is indented by 15 spaces, the length of the usage prefix word with
// its colon and space in the source text, so the two commands line up.
QString ReportUsageText()
{
    return translated(QT_TRANSLATE_NOOP(
               "qvol::ViewerTexts", "Использование: quorvane-ostrelink --report [--adapter ИМЯ] [--from дд.ММ.гггг] "
                                    "[--to дд.ММ.гггг] [--json]")) +
           u'\n' + QString(15, u' ') +
           translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "quorvane-ostrelink --report --chart ФАЙЛ.png "
                                                             "[--adapter ИМЯ] [--from дд.ММ.гггг] [--to дд.ММ.гггг]")) +
           u'\n';
}

// The help starts with the prefix word and program name alone, then four indented usages. The
// connection and rules usages go through section(' ', 1), which drops everything up to the first
// space and keeps the rest. A blank line then comes before the note on how --from and --to choose
// the days.
QString ReportHelpText()
{
    const QString indent(15, u' ');
    return translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "Использование: quorvane-ostrelink")) + u'\n' + indent +
           translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "quorvane-ostrelink --report [--adapter ИМЯ] "
                                                             "[--from дд.ММ.гггг] [--to дд.ММ.гггг] [--json]")) +
           u'\n' + indent +
           translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "quorvane-ostrelink --report --chart ФАЙЛ.png "
                                                             "[--adapter ИМЯ] [--from дд.ММ.гггг] [--to дд.ММ.гггг]")) +
           u'\n' + indent + ConnectionReportUsage().section(u' ', 1) + u'\n' + indent +
           RulesReportUsage().section(u' ', 1) + QStringLiteral("\n\n") +
           translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts",
                                        "Отчёты берут дни с --from по --to, оба включительно. Без --from — с "
                                        "сегодняшнего дня (график — 30 дней, заканчивая днём --to), без --to — по "
                                        "сегодняшний день. Без дат отчёты — за сегодня, график — за 30 дней по "
                                        "сегодня.")) +
           u'\n';
}

// Shown when --adapter names an adapter that has no daily records; the report then exits with
// status 1.
QString ReportNoSuchAdapterText(const QString &adapter)
{
    return translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "в статистике нет записей адаптера «%1»")).arg(adapter);
}

// The reason is inserted exactly as given, after a colon.
QString ReportAdapterUnreadText(const QString &reason)
{
    return translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "выбранный адаптер не прочитан: %1")).arg(reason);
}

QString ReportStoreUnreadText(const QString &reason)
{
    return translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "статистику прочитать не удалось: %1")).arg(reason);
}

// The order follows StatTexts: VolumeText for the two sums, SpeedText for the two peak speeds.
StatTexts TotalsTexts(const StatTotals &t)
{
    return {VolumeText(t.InData), VolumeText(t.OutData), SpeedText(t.MaxInSpeed), SpeedText(t.MaxOutSpeed)};
}

// Ten lines, each ending in a newline: the adapter (a not-selected word when empty), four all-time
// figures, the period from f.from to f.to, then the four period figures. The line lambda
// translates a caption and fills its single %1.
QString ReportText(const ReportFigures &f)
{
    const StatTexts all = TotalsTexts(f.allTime);
    const StatTexts period = TotalsTexts(f.period);
    QString text;
    const auto line = [&text](const char *caption, const QString &value) {
        text += translated(caption).arg(value) + u'\n';
    };
    line(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "Сетевой адаптер: %1"),
         f.adapter.isEmpty() ? translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "не выбран")) : f.adapter);
    line(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "Всего получено данных: %1"), all.InData);
    line(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "Всего отправлено данных: %1"), all.OutData);
    line(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "Максимальная скорость получения данных за всё время: %1"),
         all.MaxInSpeed);
    line(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "Максимальная скорость отправки данных за всё время: %1"),
         all.MaxOutSpeed);
    // The period line has two markers, so it is filled with one two-argument arg and appended
    // directly rather than through line.
    text +=
        translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "Период: с %1 по %2 включительно")).arg(f.from, f.to) + u'\n';
    line(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "Получено данных за период: %1"), period.InData);
    line(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "Отправлено данных за период: %1"), period.OutData);
    line(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "Максимальная скорость получения за период: %1"), period.MaxInSpeed);
    line(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "Максимальная скорость отправки за период: %1"), period.MaxOutSpeed);
    return text;
}

QString RegFileErrorMessage(const RegFileError &error)
{
    return withArgs(translated(regFileMessage(error.code())), error.args());
}

QString RegFileErrorText(const RegFileError &error)
{
    const QString message = RegFileErrorMessage(error);
    if (error.line() <= 0)
        return message;
    return translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "строка %1: %2"))
        .arg(QString::number(error.line()), message);
}

QString ChartLegendText(bool sent)
{
    // The sent flag picks the sent word; false picks the received word.
    return sent ? translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "отправлено"))
                : translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "получено"));
}

// Dates are written as dd.MM.yyyy. An invalid date, or a last before first, gives the no-days
// text; a single day shows one date; a longer range joins both dates with an en dash. A named
// adapter is put in guillemets.
QString ChartCaptionText(const QString &adapter, const QDate &first, const QDate &last)
{
    const QString name = adapter.isEmpty() ? translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "адаптер не выбран"))
                                           : QStringLiteral("«%1»").arg(adapter);
    const QString format = QStringLiteral("dd.MM.yyyy");
    if (!first.isValid() || !last.isValid() || last < first)
        return translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "%1: нет дней")).arg(name);
    if (first == last)
        return QStringLiteral("%1: %2").arg(name, first.toString(format));
    return QStringLiteral("%1: %2 – %3").arg(name, first.toString(format), last.toString(format));
}

// The meaning of text and more depends on the error: the day limit for TooLong, the file name and
// reason for NotWritten, the unread item for Unreadable. An error outside the switch returns text
// unchanged.
QString ChartReportErrorText(ChartReportError error, const QString &text, const QString &more)
{
    switch (error) {
    case ChartReportError::TooLong:
        return translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "период длиннее %1 дней не рисуется")).arg(text);
    case ChartReportError::WithJson:
        return translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "параметр --json не сочетается с --chart"));
    case ChartReportError::NoFileName:
        return translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "после параметра --chart не указано имя файла"));
    case ChartReportError::NotWritten:
        return translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "файл «%1» не записан: %2")).arg(text, more);
    case ChartReportError::Unreadable:
        return translated(QT_TRANSLATE_NOOP("qvol::ViewerTexts", "не прочитано, на графике не учтено: %1")).arg(text);
    }
    return text;
}

// Unreadable names the rule and the store's detail; NoPeriod shows the stored period number. None,
// and any value outside the switch, give an empty string.
QString RuleReportFaultText(RuleReportFault fault, const QString &rule, const QString &detail, qint32 period)
{
    switch (fault) {
    case RuleReportFault::Unreadable:
        return QCoreApplication::translate("qvol::ViewerTexts", "Оповещение «%1» пропущено: %2").arg(rule, detail);
    case RuleReportFault::NoPeriod:
        return QCoreApplication::translate("qvol::ViewerTexts",
                                           "период не выбран (Period = %1), оповещение не срабатывает")
            .arg(period);
    case RuleReportFault::None: break;
    }
    return QString();
}

QString RulesReportHeading(const QString &date)
{
    return QCoreApplication::translate("qvol::ViewerTexts", "Оповещения на %1").arg(date);
}

QString RulesReportRuleLine(const QString &name, const QString &adapter, qint32 condition, qint32 period, int startDay,
                            qint32 threshold)
{
    // Only marked sources are stored here; each is translated when used. The index c below is
    // always 0, 1 or 2, within the three entries.
    static const char *const kConditions[] = {
        QT_TRANSLATE_NOOP("qvol::ViewerTexts", "объём загруженных данных"),
        QT_TRANSLATE_NOOP("qvol::ViewerTexts", "объём отданных данных"),
        QT_TRANSLATE_NOOP("qvol::ViewerTexts", "объём всех данных"),
    };
    // Any stored condition but received and both counts data sent.
    const int c = condition == 0 ? 0 : condition == 2 ? 2 : 1;
    const QString rule = QCoreApplication::translate("qvol::ViewerTexts", "«%1» (%2): %3 превышает %4 Мб")
                             .arg(name, adapter, QCoreApplication::translate("qvol::ViewerTexts", kConditions[c]),
                                  QString::number(threshold));
    // The suffix depends on period. 0 adds the per-day word, and 1 the per-month word, naming the
    // start day unless it is 1; for example, period 1 with startDay 15 ends with the from-the-15th
    // text. Any other period leaves no suffix.
    if (period == 0)
        return rule + u' ' + QCoreApplication::translate("qvol::ViewerTexts", "за сутки");
    if (period == 1 && startDay == 1)
        return rule + u' ' + QCoreApplication::translate("qvol::ViewerTexts", "за месяц");
    if (period == 1)
        return rule + u' ' + QCoreApplication::translate("qvol::ViewerTexts", "за месяц с %1 числа").arg(startDay);
    return rule;
}

QString RulesReportStatusLine(qint64 used, qint64 threshold, int percent, int daysLeft, qint64 forecast)
{
    // Every chained arg here receives a number, so no value can bring in a marker for the next
    // call.
    return QCoreApplication::translate("qvol::ViewerTexts",
                                       "Использовано %1 из %2 Мб (%3 %), до конца периода %4 дн., прогноз %5 Мб")
        .arg(used)
        .arg(threshold)
        .arg(percent)
        .arg(daysLeft)
        .arg(forecast);
}

QString RulesReportPeriodLine(const QString &first, const QString &last, bool acknowledged)
{
    const QString line = QCoreApplication::translate("qvol::ViewerTexts", "Период: с %1 по %2").arg(first, last);
    // The dismissed note is appended only when acknowledged is set.
    return acknowledged ? line + QCoreApplication::translate("qvol::ViewerTexts", ", оповещение за период закрыто")
                        : line;
}

QString RulesReportNoRules()
{
    return QCoreApplication::translate("qvol::ViewerTexts", "Оповещений нет");
}

QString RulesReportUsage()
{
    // ReportHelpText drops the first word of this text through section, keeping only the command.
    return QCoreApplication::translate("qvol::ViewerTexts",
                                       "Использование: quorvane-ostrelink --report --rules [--json]");
}

} // namespace qvol

namespace qvol {

namespace {
// Formats with the Russian locale, whose decimal separator is a comma, so 99.5 with 2 decimals
// becomes 99,50 %. An absent value gives the no-data text instead.
QString percent(const std::optional<double> &value, int decimals)
{
    if (!value)
        return QCoreApplication::translate("qvol::ViewerTexts", "нет данных");
    return QLocale(QLocale::Russian, QLocale::Russia).toString(*value, 'f', decimals) + QStringLiteral(" %");
}
QString milliseconds(const std::optional<double> &value)
{
    if (!value)
        return QCoreApplication::translate("qvol::ViewerTexts", "нет данных");
    // qRound64 rounds to whole milliseconds, halves away from zero, so 12.5 gives 13 ms.
    return QCoreApplication::translate("qvol::ViewerTexts", "%1 мс").arg(qRound64(*value));
}
} // namespace

QString ConnectionReportUsage()
{
    // Its first word is dropped the same way as the rules usage when ReportHelpText embeds it.
    return QCoreApplication::translate("qvol::ViewerTexts", "Использование: quorvane-ostrelink --report --connection "
                                                            "[--from дд.ММ.гггг] [--to дд.ММ.гггг] [--json | --csv]");
}

QString EndBeforeStartText(const QString &from, const QString &to)
{
    // The arguments arrive as from, then to, but the sentence names the end date first, so to
    // fills %1.
    return QCoreApplication::translate("qvol::ViewerTexts", "конечная дата %1 раньше начальной %2").arg(to, from);
}

QString JsonAndCsvText()
{
    return QCoreApplication::translate("qvol::ViewerTexts", "параметры --json и --csv нельзя указывать вместе");
}

QString HistoryUnreadableText(const QString &cause)
{
    return QCoreApplication::translate("qvol::ViewerTexts", "историю подключения прочитать не удалось: %1").arg(cause);
}

QString DurationText(qint64 ms)
{
    // Rounds to the nearest second: 1499 ms gives 1 s and 1500 ms gives 2 s. From an hour on it
    // shows hours, minutes and seconds, with minutes and seconds zero-padded to two digits:
    // 3725000 ms is 3725 s, shown as 1 h 02 min 05 s.
    const qint64 s = (ms + 500) / 1000;
    if (s >= 3600)
        return QCoreApplication::translate("qvol::ViewerTexts", "%1 ч %2 мин %3 с")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QChar(u'0'))
            .arg(s % 60, 2, 10, QChar(u'0'));
    // From a minute up to an hour, only minutes and two-digit seconds are shown; below a minute,
    // the seconds alone.
    if (s >= 60)
        return QCoreApplication::translate("qvol::ViewerTexts", "%1 мин %2 с")
            .arg(s / 60)
            .arg(s % 60, 2, 10, QChar(u'0'));
    return QCoreApplication::translate("qvol::ViewerTexts", "%1 с").arg(s);
}

QString OutageKindText(bool noAnswer)
{
    return noAnswer ? QCoreApplication::translate("qvol::ViewerTexts", "нет ответа")
                    : QCoreApplication::translate("qvol::ViewerTexts", "имя не разрешается");
}

// Five lines: the period; availability with the share of the period that has data; losses; median
// and 95th-percentile delay; then the outage count with total and longest downtime. Availability
// and losses keep two decimals, the data share one.
QString ConnectionReportHeader(const ConnectionReportLines &l)
{
    QString text;
    text +=
        QCoreApplication::translate("qvol::ViewerTexts", "Качество подключения с %1 по %2").arg(l.from, l.to) + u'\n';
    text += QCoreApplication::translate("qvol::ViewerTexts", "Доступность: %1 (данные есть за %2 периода)")
                .arg(percent(l.availabilityPercent, 2), percent(l.dataPercent, 1)) +
            u'\n';
    text += QCoreApplication::translate("qvol::ViewerTexts", "Потери: %1").arg(percent(l.lossPercent, 2)) + u'\n';
    text += QCoreApplication::translate("qvol::ViewerTexts", "Задержка: медиана %1, 95-й процентиль %2")
                .arg(milliseconds(l.rttMedianMs), milliseconds(l.rttP95Ms)) +
            u'\n';
    // outageCount fills %1 alone; the next arg then treats %2 and %3 as the lowest markers left,
    // so the two durations land there together.
    text += QCoreApplication::translate("qvol::ViewerTexts", "Перерывов: %1, время без связи: %2, самый долгий: %3")
                .arg(l.outageCount)
                .arg(DurationText(l.downtimeMs), DurationText(l.longestMs)) +
            u'\n';
    return text;
}

QString ConnectionOutageLine(const QString &start, const QString &end, qint64 durationMs, bool noAnswer,
                             bool endedByStop)
{
    // Indented by two spaces under the header lines. start and end are shown as passed, followed
    // by the duration and the kind of outage.
    QString line =
        QStringLiteral("  %1 — %2, %3, %4").arg(start, end, DurationText(durationMs), OutageKindText(noAnswer));
    // A suffix marks an outage that ended because the program stopped.
    if (endedByStop)
        line += QCoreApplication::translate("qvol::ViewerTexts", " (завершён остановкой программы)");
    return line;
}

} // namespace qvol
