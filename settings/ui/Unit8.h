// The editor of the notification rules.
#pragma once

#include "shell/ui/Widgets.h"

#include <QComboBox>

class TForm8 : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    explicit TForm8(QWidget *parent = nullptr);

    qvol::ui::TLabel *WinName = nullptr;           // title, drags the window
    qvol::ui::TImage *Close = nullptr;             // close image
    QComboBox *ComboBox3 = nullptr;                // adapters, sorted, typeable
    qvol::ui::TLabel *AdapterNameBuffer = nullptr; // hidden adapter preset

    // Lists one more adapter; the selection and a typed text stay.
    void AddAdapter(const QString &name);
};
