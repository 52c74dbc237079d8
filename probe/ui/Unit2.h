#pragma once

#include "shell/ui/Widgets.h"

#include <QComboBox>
#include <QPlainTextEdit>

class TForm2 : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);

    QPlainTextEdit *Memo1 = nullptr;
};
