#include "traffic/ui/Unit3.h"

TForm3::TForm3(QWidget *parent)
    : TDarkForm(QStringLiteral("Form3"), QStringLiteral("Quorvane Ostrelink"), QSize(359, 215), parent)
{
    // Drawn slightly see-through (alpha 210 of 255).
    setWindowOpacity(210.0 / 255.0);
}
