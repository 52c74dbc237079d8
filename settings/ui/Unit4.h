#pragma once

#include "shell/ui/Widgets.h"

#include <QComboBox>
#include <QPlainTextEdit>

class TForm4 : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    explicit TForm4(QWidget *parent = nullptr);

    QComboBox *ComboBox1 = nullptr; // the chosen adapter
};
