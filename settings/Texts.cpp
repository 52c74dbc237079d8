/*
 * Each function passes a Russian source text through QCoreApplication::translate in the
 * "qvol::SettingsTexts" context and only then fills its %1 and %2 with arg. That way a translated
 * text keeps its placeholders and receives the same values.
 */
#include "settings/Texts.h"

#include "store/Settings.h"

#include <QCoreApplication>

namespace qvol::settings {

QString SaveNoticeText(const SaveNotice &notice)
{
    switch (notice.code) {
    case SaveNotice::Code::HostMissing:
        return QCoreApplication::translate("qvol::SettingsTexts",
                                           "Вы не ввели адрес сервера для проверки соединения с сетью!");
    case SaveNotice::Code::TimeoutTooSmall:
        return QCoreApplication::translate(
                   "qvol::SettingsTexts",
                   "Слишком маленькое время ожидания ответа от сервера! Оно должно быть не менее %1 миллисекунд.")
            .arg(setting::kTimeout.dialogMin);
    case SaveNotice::Code::TimeoutNotANumber:
        return QCoreApplication::translate("qvol::SettingsTexts",
                                           "«%1» не является целым числом. Введите время ожидания четырьмя цифрами.")
            .arg(notice.detail);
    case SaveNotice::Code::StoreFailed:
    // These notices carry their own words in detail, which is shown unchanged.
    case SaveNotice::Code::AutostartFailed: return notice.detail;
    }
    return notice.detail;
}

QString NewRuleItemText()
{
    return QCoreApplication::translate("qvol::SettingsTexts", "Создать новое оповещение...");
}

QString InvalidRuleInputText()
{
    return QCoreApplication::translate("qvol::SettingsTexts", "Заполните все поля корректно!");
}

QString DeleteRuleQuestionText()
{
    return QCoreApplication::translate("qvol::SettingsTexts", "Вы действительно хотите удалить это оповещение?");
}

QStringList PeriodItems()
{
    // A rule stores the position of the chosen item as its period, so these items must keep their
    // order.
    return {QCoreApplication::translate("qvol::SettingsTexts", "за сутки"),
            QCoreApplication::translate("qvol::SettingsTexts", "за месяц")};
}

QString AmountConversionError(const QString &text)
{
    return QCoreApplication::translate("qvol::SettingsTexts",
                                       "«%1» не является целым числом. Введите объём в мегабайтах цифрами.")
        .arg(text);
}

QString AmountTooLargeText(const QString &text, qint64 largest)
{
    return QCoreApplication::translate("qvol::SettingsTexts",
                                       "«%1» — слишком большой объём. Наибольший допустимый: %2\u00a0Мб.")
        .arg(text.trimmed())
        .arg(largest);
}

QString StartDayRangeText(int first, int last)
{
    return QCoreApplication::translate("qvol::SettingsTexts", "Введите день начала периода: целое число от %1 до %2.")
        .arg(first)
        .arg(last);
}

} // namespace qvol::settings
