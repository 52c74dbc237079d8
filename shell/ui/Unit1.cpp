#include "shell/ui/Unit1.h"

#include "BuildSettings.h"

using namespace qvol::ui;

TForm1::TForm1(QWidget *parent)
    : TDarkForm(QStringLiteral("Form1"), QStringLiteral("Quorvane Ostrelink"), QSize(577, 435), parent)
{
    auto label = [this](const char *name, const QString &text = QString()) {
        return new TLabel(this, QString::fromLatin1(name), text);
    };
    Image1 = label("Image1");
    Label10 = label("Label10", QStringLiteral("ОПЦИИ"));
    Image3 = label("Image3");
    Image2 = label("Image2");
    Image8 = label("Image8");
    Image6 = label("Image6");
    Image7 = label("Image7");
    Shape1 = new TShape(this, QStringLiteral("Shape1"), 0x676767);
    Label1 = label("Label1", QStringLiteral("Получение данных..."));
    Label4 = label("Label4", QStringLiteral("Нет данных"));
    Label13 = label("Label13", QStringLiteral("Сетевой адаптер: нет данных"));
    Label3 = label("Label3", QStringLiteral("0 Кб/c (нет данных)"));
    Label5 = label("Label5", QStringLiteral("0 Кб/c (нет данных)"));
    Label2 = label("Label2", QStringLiteral("Ваш IP: нет данных"));
    Label6 = label("Label6", QStringLiteral("Время задержки: нет данных"));
    Label12 = label("Label12", QStringLiteral("DNS: нет данных"));
    Image4 = label("Image4");
    Label11 = label("Label11", QStringLiteral("x"));
    LogBtn = label("LogBtn");
    StatBtn = label("StatBtn");
    Edit1 = new QLineEdit(QString::fromUtf8(qvol::build::kNameHost), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->hide();
}
