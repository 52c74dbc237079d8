/*
 * Supplies the probe's user-visible strings. Each goes through Qt's translator under the context
 * qvol::ProbeTexts, so one catalogue covers them all. QT_TRANSLATE_NOOP only marks a literal for
 * extraction; Tr does the run-time lookup, and the other functions call translate directly with
 * the same context. Inputs that have no text, such as the Unknown state or the DnsError balloon,
 * give an empty QString.
 */
#include "probe/ui/Texts.h"

#include <QCoreApplication>

namespace qvol::ui {

namespace {

QString Tr(const char *text)
{
    // The context must match the one in QT_TRANSLATE_NOOP, or the lookup finds no translation and
    // returns the source text.
    return QCoreApplication::translate("qvol::ProbeTexts", text);
}

} // namespace

QString StateHeadlineText(ConnectionState state)
{
    switch (state) {
    case Connected: return Tr(QT_TRANSLATE_NOOP("qvol::ProbeTexts", "Соединение с сетью Интернет установлено"));
    case Disconnected: return Tr(QT_TRANSLATE_NOOP("qvol::ProbeTexts", "Отсутствует соединение с сетью Интернет"));
    case Unknown: break;
    }
    // Unknown, and any value outside the enum, has no headline.
    return QString();
}

QString ProbeDetailText(ProbeDetail detail)
{
    switch (detail) {
    case ProbeDetail::NoProblems: return Tr(QT_TRANSLATE_NOOP("qvol::ProbeTexts", "Проблем не обнаружено"));
    case ProbeDetail::DnsError: return Tr(QT_TRANSLATE_NOOP("qvol::ProbeTexts", "Ошибка DNS"));
    case ProbeDetail::CheckConnection: return Tr(QT_TRANSLATE_NOOP("qvol::ProbeTexts", "Проверьте подключение к сети"));
    }
    return QString();
}

QString RoundTripText(const RoundTrip &roundTrip)
{
    if (roundTrip.timedOut)
        return QCoreApplication::translate("qvol::ProbeTexts", "Время ожидания ответа превышено.");
    // The millisecond value is substituted after translation, so a translation has to keep the %1.
    return QCoreApplication::translate("qvol::ProbeTexts", "Время задержки: %1 мс.").arg(roundTrip.ms);
}

QString NamesResolveText(bool resolve)
{
    return resolve ? QCoreApplication::translate("qvol::ProbeTexts", "DNS: ошибок нет")
                   : QCoreApplication::translate("qvol::ProbeTexts", "DNS: ошибка");
}

QString NoSpeedDataText()
{
    // "Кб/c" ends in a Latin c.
    return QCoreApplication::translate("qvol::ProbeTexts", "0 Кб/c (нет данных)");
}

QString ProbeBalloonTitle()
{
    return QStringLiteral("Quorvane Ostrelink"); // the program's name, never translated
}

QString ProbeBalloonText(StateIcon icon)
{
    switch (icon) {
    case StateIcon::Connected:
        return QCoreApplication::translate("qvol::ProbeTexts", "Соединение с сетью Интернет установлено!");
    case StateIcon::Disconnected:
        return QCoreApplication::translate("qvol::ProbeTexts", "Соединение с сетью Интернет разорвано!");
    // A DNS error gets no balloon text.
    case StateIcon::DnsError: break;
    }
    return QString();
}

QString ProbeLogLine(const QDateTime &when, const QString &text)
{
    // The timestamp, then a spaced dash, then the text.
    return when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) + QStringLiteral(" - ") + text;
}

QString ProbeNotPermittedText(const QString &executablePath)
{
    // The executable path fills the setcap command, so the user can paste it as it stands.
    return QCoreApplication::translate("qvol::ProbeTexts",
                                       "Не удаётся проверить соединение с сетью Интернет: система не разрешает "
                                       "программе отправлять ICMP-запросы (ping).\n\n"
                                       "Чтобы разрешить их, выполните от имени администратора одну из команд:\n\n"
                                       "setcap cap_net_raw+ep %1\n\n"
                                       "sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n\n"
                                       "и перезапустите программу.")
        .arg(executablePath);
}

QString PublicIpLabel(const QString &address)
{
    return QCoreApplication::translate("qvol::ProbeTexts", "Ваш IP: %1").arg(address);
}

} // namespace qvol::ui
