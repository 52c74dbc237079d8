// The statistics window.
#pragma once

#include "shell/ui/Widgets.h"

#include <QComboBox>

class TForm6 : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    explicit TForm6(QWidget *parent = nullptr);

    qvol::ui::TLabel *WinName = nullptr; // title, drags the window
    qvol::ui::TImage *Image1 = nullptr;  // close image
    QComboBox *ComboBox1 = nullptr;      // adapters, sorted

    // Lists one more adapter; the selection stays.
    void AddAdapter(const QString &name);
};
