#pragma once

#include "shell/ui/Widgets.h"

#include <QComboBox>
#include <QPlainTextEdit>

class TForm3 : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);
};
