#include "settings/ui/Unit5.h"

TForm5::TForm5(QWidget *parent)
    : TDarkForm(QStringLiteral("Form5"), QStringLiteral("О Программе"), QSize(502, 377), parent)
{

}
