// The pop-up hint at the notification area: the connection headline and the
// current download and upload speed.
#pragma once

#include "shell/ui/Widgets.h"

class TForm7 : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    explicit TForm7(QWidget *parent = nullptr);

    qvol::ui::TShape *Shape1 = nullptr; // accent strip, top or bottom edge
    qvol::ui::TLabel *Label3 = nullptr; // headline
    qvol::ui::TLabel *Label1 = nullptr; // download line
    qvol::ui::TLabel *Label2 = nullptr; // upload line

protected:
    void paintEvent(QPaintEvent *event) override;
};
