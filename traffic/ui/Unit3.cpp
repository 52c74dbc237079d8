#include "traffic/ui/Unit3.h"

#include <QPainter>

using namespace qvol::ui;

namespace {

const QString kWelcomeText =
    QStringLiteral("Вас приветствует Quorvane Ostrelink. Теперь Вы можете следить в реальном времени за состоянием "
                   "подключения к сети Интернет, а также получать информацию об этом подключении.  ");

// Dark face with the orange accent along the top and grey edges.
QPixmap BackgroundPicture(QSize size)
{
    QPixmap pm(size);
    pm.fill(VclColor(colors::kBackground));
    QPainter p(&pm);
    p.fillRect(QRect(0, 0, size.width(), 4), VclColor(colors::kOrangeBar));
    QPen pen(VclColor(colors::kEdge));
    pen.setWidth(2);
    p.setPen(pen);
    p.drawRect(QRect(QPoint(0, 0), size).adjusted(1, 1, -1, -1));
    return pm;
}

} // namespace

TForm3::TForm3(QWidget *parent)
    : TDarkForm(QStringLiteral("Form3"), QStringLiteral("Quorvane Ostrelink"), QSize(359, 215), parent)
{
    // Drawn slightly see-through (alpha 210 of 255).
    setWindowOpacity(210.0 / 255.0);

    Image1 = new TImage(this, QStringLiteral("Image1"));
    Image1->setGeometry(rect());
    Image1->setPixmap(BackgroundPicture(size()));

    Label1 = new TLabel(this, QStringLiteral("Label1"), kWelcomeText);
    Label1->setGeometry(25, 32, 315, 113);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setFont(UiFont(15));
    Label1->SetFontColor(colors::kText);

    Image2 = new TImage(this, QStringLiteral("Image2"));
    Image2->setGeometry(104, 136, 145, 49);
    Image2->LoadBitmap(QStringLiteral("QVOL_BUTTON_1"));
    Image3 = new TImage(this, QStringLiteral("Image3"));
    Image3->setGeometry(104, 136, 145, 49);
    Image3->LoadBitmap(QStringLiteral("QVOL_BUTTON_2"));
    Image3->hide();
    Image3->setCursor(Qt::PointingHandCursor);

    // The caption lies over the button and lets the mouse through to it.
    Button = new TLabel(this, QStringLiteral("Button"), QStringLiteral("ОК"));
    Button->setGeometry(104, 136, 145, 49);
    Button->setAlignment(Qt::AlignCenter);
    Button->setFont(UiFont(15));
    Button->SetFontColor(colors::kText);
    Button->setAttribute(Qt::WA_TransparentForMouseEvents);

    WindowMode = new TLabel(this, QStringLiteral("WindowMode"), QStringLiteral("WindowMode"));
    WindowMode->hide();
    NotName = new TLabel(this, QStringLiteral("NotName"), QStringLiteral("NotName"));
    NotName->hide();

    connect(Image2, &TLabel::mouseEnter, this, &TForm3::Image2MouseEnter);
    connect(Image3, &TLabel::mouseLeave, this, &TForm3::Image3MouseLeave);
    connect(Image3, &TLabel::clicked, this, &TForm3::Image3Click);
}

void TForm3::Image2MouseEnter()
{
    Image2->hide();
    Image3->show();
    Button->raise();
}

void TForm3::Image3MouseLeave()
{
    Image2->show();
    Image3->hide();
    Button->raise();
}

void TForm3::Image3Click()
{
    hide();
}
