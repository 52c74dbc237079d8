#include "probe/ui/Unit2.h"

TForm2::TForm2(QWidget *parent)
    : TDarkForm(QStringLiteral("Form2"), QStringLiteral("Журнал сетевых событий"), QSize(430, 529), parent)
{
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
}
