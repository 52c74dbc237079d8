// The texts of the traffic figures and of the notices of the rules that a
// user reads, made from the values the sampler and the rules hand over, in
// the "qvol::TrafficTexts" translation context. Units are decimal: 1 Мб is
// 1 000 000 bytes, 1 Гб is 1000 Мб, 1 Кб/с is 1000 bytes per second.
#pragma once

#include <QString>

namespace qvol {

struct TrafficSample;
struct RuleNotice;

// An amount in whole megabytes: "999 Мб", "1.05 Гб".
QString VolumeText(qint64 megabytes);
// A speed in bytes per second: "12 Кб/с", "2.3 Мб/с".
QString SpeedText(qint64 bytesPerSecond);

// The lines of a traffic sample as the main window and the pop-up hint show
// them.
struct TrafficLines {
    QString download;     // main window: "12 Кб/с (1.05 Гб)"
    QString upload;       // main window: "2.3 Мб/с (7 Мб)"
    QString hintDownload; // pop-up hint: "Скорость загрузки: 12 Кб/с (1.05 Гб)"
    QString hintUpload;   // pop-up hint: "Скорость выгрузки: 2.3 Мб/с (7 Мб)"
    QString adapter;      // main window: "Сетевой адаптер: eth0"
    bool operator==(const TrafficLines &) const = default;
};
TrafficLines MakeTrafficLines(const TrafficSample &sample);

// The month's name in lower case ("январь" for 1); empty outside 1..12.
QString MonthName(int month);

// The message of a rule's notice: "Объём загруженных данных превысил 500 Мб
// за сутки (05.09.2014)." and the like.
QString RuleNoticeText(const RuleNotice &notice);

// Why a rule's stored "DataCount" is no threshold (IsRuleThreshold fails):
// the DWORD as stored, its reading with a sign and the largest threshold.
QString RuleThresholdText(qint32 stored);

} // namespace qvol
