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

} // namespace qvol
