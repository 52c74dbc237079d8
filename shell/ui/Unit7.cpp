#include "shell/ui/Unit7.h"

TForm7::TForm7(QWidget *parent)
    : TDarkForm(QStringLiteral("Form7"), QStringLiteral("InfoHint"), QSize(272, 123), parent)
{
    Shape1 = new qvol::ui::TShape(this, QStringLiteral("Shape1"), qvol::ui::colors::kOrangeBar);
    Label3 = new qvol::ui::TLabel(this, QStringLiteral("Label3"), QStringLiteral("Нет данных"));
    Label1 = new qvol::ui::TLabel(this, QStringLiteral("Label1"), QStringLiteral("Нет данных"));
    Label2 = new qvol::ui::TLabel(this, QStringLiteral("Label2"), QStringLiteral("Нет данных"));
}
