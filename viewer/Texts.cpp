#include "viewer/Texts.h"

#include <QCoreApplication>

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

QString RuleReportFaultText(RuleReportFault fault, const QString &detail, qint32 period)
{
    switch (fault) {
    case RuleReportFault::Unreadable: return detail;
    case RuleReportFault::NoPeriod:
        return QCoreApplication::translate("Report", "период не выбран (Period = %1), оповещение не срабатывает")
            .arg(period);
    case RuleReportFault::None: break;
    }
    return QString();
}

QString RulesReportHeading(const QString &date)
{
    return QCoreApplication::translate("Report", "Оповещения на %1").arg(date);
}

QString RulesReportRuleLine(const QString &name, const QString &adapter, qint32 condition, qint32 period, int startDay,
                            qint32 threshold)
{
    static const char *const kConditions[] = {
        QT_TRANSLATE_NOOP("Report", "объём загруженных данных"),
        QT_TRANSLATE_NOOP("Report", "объём отданных данных"),
        QT_TRANSLATE_NOOP("Report", "объём всех данных"),
    };
    // Any stored condition but received and both counts data sent.
    const int c = condition == 0 ? 0 : condition == 2 ? 2 : 1;
    const QString rule =
        QCoreApplication::translate("Report", "«%1» (%2): %3 превышает %4 Мб")
            .arg(name, adapter, QCoreApplication::translate("Report", kConditions[c]), QString::number(threshold));
    if (period == 0)
        return rule + u' ' + QCoreApplication::translate("Report", "за сутки");
    if (period == 1 && startDay == 1)
        return rule + u' ' + QCoreApplication::translate("Report", "за месяц");
    if (period == 1)
        return rule + u' ' + QCoreApplication::translate("Report", "за месяц с %1 числа").arg(startDay);
    return rule;
}

QString RulesReportStatusLine(qint64 used, qint64 threshold, int percent, int daysLeft, qint64 forecast)
{
    return QCoreApplication::translate("Report",
                                       "Использовано %1 из %2 Мб (%3 %), до конца периода %4 дн., прогноз %5 Мб")
        .arg(used)
        .arg(threshold)
        .arg(percent)
        .arg(daysLeft)
        .arg(forecast);
}

QString RulesReportPeriodLine(const QString &first, const QString &last, bool acknowledged)
{
    const QString line = QCoreApplication::translate("Report", "Период: с %1 по %2").arg(first, last);
    return acknowledged ? line + QCoreApplication::translate("Report", ", оповещение за период закрыто") : line;
}

QString RulesReportNoRules()
{
    return QCoreApplication::translate("Report", "Оповещений нет");
}

QString RulesReportUsage()
{
    return QCoreApplication::translate("Report", "Использование: quorvane-ostrelink --report --rules [--json]");
}

} // namespace qvol
