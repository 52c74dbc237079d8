#pragma once

#include "shell/ui/Widgets.h"

#include <QComboBox>
#include <QPlainTextEdit>

class TForm5 : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    explicit TForm5(QWidget *parent = nullptr);


};
