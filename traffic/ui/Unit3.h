// The welcome window, which also shows the traffic notifications.
#pragma once

#include "platform/Clock.h"
#include "platform/ui/Widgets.h"
#include "traffic/Rules.h"

class TForm3 : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);

    // Fills the window with the message of a rule's notice and shows it; a
    // window already shown keeps showing, with the new texts.
    void ShowNotification(const qvol::RuleNotice &notice);

    // The clock whose local time dates a dismissal (tests).
    void SetClock(qvol::Clock clock);

protected:
    void showEvent(QShowEvent *e) override;
    void paintEvent(QPaintEvent *event) override;

private:
    qvol::ui::TImage *Image1 = nullptr;     // background
    qvol::ui::TLabel *Label1 = nullptr;     // the message
    qvol::ui::TImage *Image2 = nullptr;     // the button
    qvol::ui::TImage *Image3 = nullptr;     // the button under the mouse; a click dismisses
    qvol::ui::TLabel *Button = nullptr;     // the button's caption
    qvol::ui::TLabel *WindowMode = nullptr; // "WindowMode" (welcome), "1" per day, "2" per month
    qvol::ui::TLabel *NotName = nullptr;    // the rule of the notification shown

    void FormShow();
    void Image2MouseEnter();
    void Image3MouseLeave();
    void Image3Click();

    qvol::Clock m_clock = qvol::Clock::System();
    bool m_paintsBackground = true; // false while drawn see-through by itself
};
