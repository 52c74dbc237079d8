#include "viewer/ui/Unit6.h"

TForm6::TForm6(QWidget *parent)
    : TDarkForm(QStringLiteral("Form6"), QStringLiteral("Сетевая статистика"), QSize(587, 485), parent)
{
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
}
