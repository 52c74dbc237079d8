#include "traffic/ui/Unit3.h"

#include "platform/Log.h"
#include "platform/Sound.h"
#include "platform/ui/Dialogs.h"

#include <QPainter>
#include <QShowEvent>

#include <exception>

using namespace qvol::ui;

namespace {

const QString kWelcomeMode = QStringLiteral("WindowMode");
const QString kWelcomeText =
    QStringLiteral("Вас приветствует Quorvane Ostrelink. Теперь Вы можете следить в реальном времени за состоянием "
                   "подключения к сети Интернет, а также получать информацию об этом подключении.  ");

// Dark face with the orange accent along the top and grey edges.
QPixmap BackgroundPicture(QSize size, qreal dpr)
{
    QPixmap pm = ScreenPixmap(size, dpr);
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
    Image1->DrawWhileShown(&BackgroundPicture);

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

    WindowMode = new TLabel(this, QStringLiteral("WindowMode"), kWelcomeMode);
    WindowMode->hide();
    NotName = new TLabel(this, QStringLiteral("NotName"), QStringLiteral("NotName"));
    NotName->hide();

    connect(Image2, &TLabel::mouseEnter, this, &TForm3::Image2MouseEnter);
    connect(Image3, &TLabel::mouseLeave, this, &TForm3::Image3MouseLeave);
    connect(Image3, &TLabel::clicked, this, &TForm3::Image3Click);
}

void TForm3::SetClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

void TForm3::ShowNotification(const qvol::RuleNotice &notice)
{
    Label1->setText(notice.message);
    WindowMode->setText(notice.mode);
    NotName->setText(notice.ruleName);
    if (!isVisible()) {
        show();
        raise();
    }
}

void TForm3::showEvent(QShowEvent *e)
{
    TDarkForm::showEvent(e);
    // Only a showing by the program; the window system's own (a restore)
    // plays nothing.
    if (!e->spontaneous())
        FormShow();
}

void TForm3::FormShow()
{
    if (WindowMode->text() == kWelcomeMode)
        return;
    if (qvol::NotificationSoundOn())
        qvol::PlaySoundAsync(QStringLiteral("QVOL_SOUND_3"));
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
    // The dismissal silences the rule for the day or month of the click.
    try {
        qvol::AcknowledgeRule(NotName->text(), WindowMode->text(), m_clock ? m_clock() : QDateTime::currentDateTime());
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        qCWarning(lcQvol).noquote() << text;
        ShowMessage(text, MsgKind::Error);
    }
    hide();
}
