#include "traffic/ui/Unit3.h"

TForm3::TForm3(QWidget *parent)
    : TDarkForm(QStringLiteral("Form3"), QStringLiteral("Quorvane Ostrelink"), QSize(359, 215), parent)
{

}
