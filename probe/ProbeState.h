// What one probe cycle's outcome does to the connection state and to the
// windows that show it, decided without any window.
#pragma once

#include "assets/Assets.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace qvol {

enum ConnectionState : int { Disconnected = 0, Connected = 1, Unknown = 2 };

namespace probe_text {
inline const QString kConnected = QStringLiteral("Соединение с сетью Интернет установлено");
inline const QString kNoProblems = QStringLiteral("Проблем не обнаружено");
inline const QString kDnsError = QStringLiteral("Ошибка DNS");
inline const QString kDisconnected = QStringLiteral("Отсутствует соединение с сетью Интернет");
inline const QString kCheckConnection = QStringLiteral("Проверьте подключение к сети");

inline const QString kDnsOk = QStringLiteral("DNS: ошибок нет");
inline const QString kDnsFailed = QStringLiteral("DNS: ошибка");
inline const QString kReplyTimedOut = QStringLiteral("Время ожидания ответа превышено.");
inline const QString kNoSpeedData = QStringLiteral("0 Кб/c (нет данных)"); // Latin c
inline const QString kBalloonTitle = QStringLiteral("Quorvane Ostrelink");
inline const QString kConnectedBalloon = QStringLiteral("Соединение с сетью Интернет установлено!");
inline const QString kDisconnectedBalloon = QStringLiteral("Соединение с сетью Интернет разорвано!");
inline const QString kSoundConnected = QStringLiteral("QVOL_SOUND_1");
inline const QString kSoundDisconnected = QStringLiteral("QVOL_SOUND_2");
} // namespace probe_text

namespace probe_color {
inline constexpr quint32 kConnected = 0xB98D00;
inline constexpr quint32 kDnsError = 0x00AFFF;
inline constexpr quint32 kDisconnected = 0x1F1FE5;
} // namespace probe_color

// The outcome of one cycle and the state it meets.
struct ProbeInput {
    ConnectionState current = Unknown;  // CurrentState when the result arrives
    ConnectionState previous = Unknown; // PreviousState, taken at the cycle's start
    bool nameHostAnswered = true;       // NameHostAnswered before
    bool targetIsNameHost = false;      // ProbeTarget equals NameHost
    bool answered = false;              // ReplyBytes > 0
    QString latencyText;                // LatencyText
    bool mainWindowVisible = false;
    bool soundsEnabled = false;
};

// The new state and what changes on the screen; an empty field leaves its
// control alone.
struct ProbeView {
    ConnectionState state = Unknown;
    bool nameHostAnswered = true;
    bool changed = false; // a log line, a balloon and perhaps a sound follow

    std::optional<QString> headline;     // main window headline
    std::optional<QString> detail;       // detail line
    std::optional<QString> latencyLine;  // round-trip time line
    std::optional<QString> dnsLine;      // name resolution line
    std::optional<QString> speedText;    // Label3 and Label5 of the main window
    std::optional<QString> hintHeadline; // pop-up hint headline
    std::optional<quint32> stateColour;  // 0x00BBGGRR
    std::optional<StateIcon> icon;       // the one tray icon left visible
    std::optional<QString> logText;      // state text of the log line
    std::optional<StateIcon> balloonIcon;
    QString balloonText;
    std::optional<QString> sound; // embedded sound to play
};

ProbeView DecideProbeResult(const ProbeInput &in);

// "dd.MM.yyyy HH:mm:ss - " + text
QString ProbeLogLine(const QDateTime &when, const QString &text);

// "Время задержки: 42 мс."
QString LatencyLabel(const QString &latencyText);

} // namespace qvol
