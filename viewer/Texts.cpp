#include "viewer/Texts.h"

#include <QCoreApplication>
#include <QLocale>

namespace qvol {

QString ReportOptionErrorText(ReportOptionError error, const QString &option)
{
    switch (error) {
    case ReportOptionError::UnknownOption:
        return QCoreApplication::translate("Report", "неизвестный параметр «%1»").arg(option);
    case ReportOptionError::MissingValue:
        return QCoreApplication::translate("Report", "после параметра %1 не указано значение").arg(option);
    case ReportOptionError::UnexpectedValue:
        return QCoreApplication::translate("Report", "параметр %1 указывается без значения").arg(option);
    case ReportOptionError::Other: break;
    }
    return QCoreApplication::translate("Report", "неверные параметры командной строки");
}

} // namespace qvol

namespace qvol {

namespace {
QString percent(const std::optional<double> &value, int decimals)
{
    if (!value)
        return QCoreApplication::translate("Report", "нет данных");
    return QLocale(QLocale::Russian, QLocale::Russia).toString(*value, 'f', decimals) + QStringLiteral(" %");
}
QString milliseconds(const std::optional<double> &value)
{
    if (!value)
        return QCoreApplication::translate("Report", "нет данных");
    return QCoreApplication::translate("Report", "%1 мс").arg(qRound64(*value));
}
} // namespace

QString ConnectionReportUsage()
{
    return QCoreApplication::translate("Report", "Использование: quorvane-ostrelink --report --connection "
                                                 "[--from дд.ММ.гггг] [--to дд.ММ.гггг] [--json | --csv]");
}

QString NotADateText(const QString &text)
{
    return QCoreApplication::translate("Report", "«%1» не является датой вида дд.ММ.гггг").arg(text);
}

QString EndBeforeStartText(const QString &from, const QString &to)
{
    return QCoreApplication::translate("Report", "конечная дата %1 раньше начальной %2").arg(to, from);
}

QString JsonAndCsvText()
{
    return QCoreApplication::translate("Report", "параметры --json и --csv нельзя указывать вместе");
}

QString HistoryUnreadableText(const QString &cause)
{
    return QCoreApplication::translate("Report", "историю подключения прочитать не удалось: %1").arg(cause);
}

QString DurationText(qint64 ms)
{
    const qint64 s = (ms + 500) / 1000;
    if (s >= 3600)
        return QCoreApplication::translate("Report", "%1 ч %2 мин %3 с")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QChar(u'0'))
            .arg(s % 60, 2, 10, QChar(u'0'));
    if (s >= 60)
        return QCoreApplication::translate("Report", "%1 мин %2 с").arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
    return QCoreApplication::translate("Report", "%1 с").arg(s);
}

QString OutageKindText(bool noAnswer)
{
    return noAnswer ? QCoreApplication::translate("Report", "нет ответа")
                    : QCoreApplication::translate("Report", "имя не разрешается");
}

QString ConnectionReportHeader(const ConnectionReportLines &l)
{
    QString text;
    text += QCoreApplication::translate("Report", "Качество подключения с %1 по %2").arg(l.from, l.to) + u'\n';
    text += QCoreApplication::translate("Report", "Доступность: %1 (данные есть за %2 периода)")
                .arg(percent(l.availabilityPercent, 2), percent(l.dataPercent, 1)) +
            u'\n';
    text += QCoreApplication::translate("Report", "Потери: %1").arg(percent(l.lossPercent, 2)) + u'\n';
    text += QCoreApplication::translate("Report", "Задержка: медиана %1, 95-й процентиль %2")
                .arg(milliseconds(l.rttMedianMs), milliseconds(l.rttP95Ms)) +
            u'\n';
    text += QCoreApplication::translate("Report", "Перерывов: %1, время без связи: %2, самый долгий: %3")
                .arg(l.outageCount)
                .arg(DurationText(l.downtimeMs), DurationText(l.longestMs)) +
            u'\n';
    return text;
}

QString ConnectionOutageLine(const QString &start, const QString &end, qint64 durationMs, bool noAnswer,
                             bool endedByStop)
{
    QString line =
        QStringLiteral("  %1 — %2, %3, %4").arg(start, end, DurationText(durationMs), OutageKindText(noAnswer));
    if (endedByStop)
        line += QCoreApplication::translate("Report", " (завершён остановкой программы)");
    return line;
}

} // namespace qvol
