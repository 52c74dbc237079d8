// The welcome window, which also shows the traffic notifications.
#pragma once

#include "shell/ui/Widgets.h"

class TForm3 : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);
};
