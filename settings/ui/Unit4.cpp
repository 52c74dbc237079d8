#include "settings/ui/Unit4.h"

TForm4::TForm4(QWidget *parent)
    : TDarkForm(QStringLiteral("Form4"), QStringLiteral("Параметры QVOL"), QSize(553, 390), parent)
{
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
}
