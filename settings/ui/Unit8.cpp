#include "settings/ui/Unit8.h"

#include "settings/ui/AdapterLists.h"

using namespace qvol::ui;

TForm8::TForm8(QWidget *parent)
    : TDarkForm(QStringLiteral("Form8"), QStringLiteral("Дополнительные оповещения QVOL"), QSize(783, 465), parent)
{
    const TitleStrip strip =
        MakeTitleStrip(this, QStringLiteral("WinName"), QStringLiteral("Дополнительные оповещения Quorvane Ostrelink"),
                       QStringLiteral("Close"));
    WinName = strip.title;
    Close = strip.close;
    MakeContentPanel(this, height() - 2 - 60);

    ComboBox3 = new QComboBox(this);
    ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    ComboBox3->setEditable(true);
    AdapterNameBuffer = new TLabel(this, QStringLiteral("AdapterNameBuffer"), QStringLiteral("0"));
    AdapterNameBuffer->hide();
}

void TForm8::AddAdapter(const QString &name)
{
    InsertAdapterItem(ComboBox3, name);
}
