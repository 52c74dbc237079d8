#include "viewer/ui/Unit6.h"

#include "settings/ui/AdapterLists.h"

using namespace qvol::ui;

TForm6::TForm6(QWidget *parent)
    : TDarkForm(QStringLiteral("Form6"), QStringLiteral("Сетевая статистика"), QSize(587, 485), parent)
{
    const TitleStrip strip =
        MakeTitleStrip(this, QStringLiteral("WinName"), QStringLiteral("Сетевая статистика"), QStringLiteral("Image1"));
    WinName = strip.title;
    Image1 = strip.close;
    MakeContentPanel(this, height() - 2 - 60);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
}

void TForm6::AddAdapter(const QString &name)
{
    InsertAdapterItem(ComboBox1, name);
}
