#include "shell/ui/Unit7.h"

#include <QPainter>

using namespace qvol::ui;

TForm7::TForm7(QWidget *parent)
    : TDarkForm(QStringLiteral("Form7"), QStringLiteral("InfoHint"), QSize(272, 123), parent)
{
    // Above other windows, without a taskbar entry; invisible until faded in.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(0.0);

    Shape1 = new TShape(this, QStringLiteral("Shape1"), colors::kOrangeBar);
    Shape1->setGeometry(0, 0, 272, 4);
    Label3 = new TLabel(this, QStringLiteral("Label3"), QStringLiteral("Нет данных"));
    Label3->setFont(UiFont(19));
    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label3->setGeometry(8, 12, 256, 51);
    Label1 = new TLabel(this, QStringLiteral("Label1"), QStringLiteral("Нет данных"));
    Label1->setGeometry(8, 68, 256, 20);
    Label2 = new TLabel(this, QStringLiteral("Label2"), QStringLiteral("Нет данных"));
    Label2->setGeometry(8, 92, 256, 20);
}

void TForm7::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), VclColor(colors::kBackground));
}
