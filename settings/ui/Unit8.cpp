#include "settings/ui/Unit8.h"

TForm8::TForm8(QWidget *parent)
    : TDarkForm(QStringLiteral("Form8"), QStringLiteral("Дополнительные оповещения QVOL"), QSize(783, 465), parent)
{
    ComboBox3 = new QComboBox(this);
    ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    ComboBox3->setEditable(true);
    AdapterNameBuffer = new qvol::ui::TLabel(this, QStringLiteral("AdapterNameBuffer"), QStringLiteral("0"));
    AdapterNameBuffer->hide();
}
