#pragma once

#include "shell/ui/Widgets.h"

#include <QComboBox>
#include <QPlainTextEdit>

class TForm7 : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    explicit TForm7(QWidget *parent = nullptr);

    qvol::ui::TShape *Shape1 = nullptr;
    qvol::ui::TLabel *Label3 = nullptr; // headline
    qvol::ui::TLabel *Label1 = nullptr; // download line
    qvol::ui::TLabel *Label2 = nullptr; // upload line
};
