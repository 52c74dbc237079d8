#pragma once

#include "shell/ui/Widgets.h"

#include <QComboBox>
#include <QPlainTextEdit>

class TForm8 : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    explicit TForm8(QWidget *parent = nullptr);

    QComboBox *ComboBox3 = nullptr;                  // adapters, sorted, typeable
    qvol::ui::TLabel *AdapterNameBuffer = nullptr; // hidden adapter preset
};
