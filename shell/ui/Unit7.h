// The pop-up hint at the notification area: the connection headline and the
// current download and upload speed, faded in next to the cursor while the
// pointer rests on the icon.
#pragma once

#include "platform/ui/Widgets.h"

#include <QPointer>
#include <QTimer>

namespace qvol {
class HintTimeline;
struct TrafficSample;
} // namespace qvol

class TForm7 : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    explicit TForm7(QWidget *parent = nullptr);

    // The connection headline ("Соединение ... установлено").
    void ShowHeadline(const QString &text);
    // The download and upload lines of the sampler's figures
    // ("Скорость загрузки: ...").
    void ShowTraffic(const qvol::TrafficSample &sample);
    // The download and upload lines as given.
    void ShowSpeeds(const QString &download, const QString &upload);
    // The three lines as the hint shows them, one per line.
    QString HintText() const;

    // Follows the timeline: shows, places, fades and hides the window and
    // runs the window's two timers as it says. Clicks go to it.
    void AttachHint(qvol::HintTimeline *timeline);

Q_SIGNALS:
    // A line of the hint changed (whether it is on the screen or not).
    void textsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    qvol::ui::TShape *Shape1 = nullptr; // accent strip, top or bottom edge
    qvol::ui::TLabel *Label3 = nullptr; // headline
    qvol::ui::TLabel *Label1 = nullptr; // download line
    qvol::ui::TLabel *Label2 = nullptr; // upload line
    QTimer *Timer1 = nullptr;           // cursor watch, 1000 ms
    QTimer *Timer2 = nullptr;           // auto-hide, 2000 ms

    void Timer1Timer(); // cursor watch
    void Timer2Timer(); // auto-hide, also a click on the hint or its lines

    void FollowTimeline();
    void FitSpeedLines();
    // The fade: the window's opacity where the window system can make a
    // window translucent, else the alpha its painting and its lines use.
    void SetOpacity(int alpha);
    int Opacity() const;

    static constexpr int kSpeedFontPx = 13;
    static constexpr int kSmallestSpeedFontPx = 9;

    QPointer<qvol::HintTimeline> m_timeline;
    quint64 m_watchStarts = 0, m_hideStarts = 0;
    bool m_following = false;
    bool m_pressed = false;
    int m_paintAlpha = -1; // -1: the window's own opacity is used
};
