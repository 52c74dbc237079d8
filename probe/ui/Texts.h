// The texts of the probe that a user reads, made from the codes and values
// the probe hands over, in the "qvol::ProbeTexts" translation context.
#pragma once

#include "assets/Assets.h"
#include "probe/ProbeState.h"

#include <QDateTime>
#include <QString>

namespace qvol::ui {

// The headline of a state (main window, pop-up hint, log line): "Соединение
// с сетью Интернет установлено" or "Отсутствует соединение с сетью
// Интернет"; empty for Unknown.
QString StateHeadlineText(ConnectionState state);
// "Проблем не обнаружено", "Ошибка DNS", "Проверьте подключение к сети".
QString ProbeDetailText(ProbeDetail detail);
// "Время задержки: 42 мс." or "Время ожидания ответа превышено."
QString RoundTripText(const RoundTrip &roundTrip);
// "DNS: ошибок нет" or "DNS: ошибка".
QString NamesResolveText(bool resolve);
// The speed lines while there is no connection: "0 Кб/c (нет данных)"
// (with a Latin c).
QString NoSpeedDataText();
// The balloons of the two changes of state and their title.
QString ProbeBalloonTitle();
QString ProbeBalloonText(StateIcon icon);
// "dd.MM.yyyy HH:mm:ss - " + text
QString ProbeLogLine(const QDateTime &when, const QString &text);
// The warning shown when no way of probing is permitted.
QString ProbeNotPermittedText(const QString &executablePath);
// "Ваш IP: " + address
QString PublicIpLabel(const QString &address);

} // namespace qvol::ui
