#pragma once

#include "shell/ui/Widgets.h"

#include <QComboBox>
#include <QPlainTextEdit>

class TForm6 : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    explicit TForm6(QWidget *parent = nullptr);

    QComboBox *ComboBox1 = nullptr; // adapters, sorted
};
