#include "traffic/ui/Unit3.h"

#include "platform/Log.h"
#include "platform/Sound.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/WindowSystem.h"
#include "traffic/Texts.h"

#include <QPainter>
#include <QShowEvent>

#include <exception>

using namespace qvol::ui;

namespace {

const QString kWelcomeMode = QStringLiteral("WindowMode");

// How see-through the window is drawn (alpha of 255).
constexpr int kWindowAlpha = 210;

// Dark face with the orange accent along the top and grey edges, drawn
// with the given alpha at the screen's pixel ratio.
QPixmap BackgroundPicture(QSize size, qreal dpr, int alpha)
{
    QPixmap pm = ScreenPixmap(size, dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setOpacity(alpha / 255.0);
    p.fillRect(QRect(QPoint(0, 0), size), VclColor(colors::kBackground));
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
    // Slightly see-through (alpha 210 of 255): the whole window where the
    // window system can do that, else its background is painted so.
    int backgroundAlpha = 255;
    if (WindowOpacityWorks()) {
        setWindowOpacity(kWindowAlpha / 255.0);
    } else {
        setAttribute(Qt::WA_TranslucentBackground);
        setAutoFillBackground(false);
        backgroundAlpha = kWindowAlpha;
        m_paintsBackground = false;
    }

    Image1 = new TImage(this, QStringLiteral("Image1"));
    Image1->setGeometry(rect());
    Image1->DrawWhileShown(
        [backgroundAlpha](QSize size, qreal dpr) { return BackgroundPicture(size, dpr, backgroundAlpha); });

    Label1 = new TLabel(this, QStringLiteral("Label1"),
                        tr("Вас приветствует Quorvane Ostrelink. Теперь Вы можете следить в реальном времени за "
                           "состоянием подключения к сети Интернет, а также получать информацию об этом "
                           "подключении.  "));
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
    Button = new TLabel(this, QStringLiteral("Button"), tr("ОК"));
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

void TForm3::SetClock(qvol::Clock clock)
{
    m_clock = std::move(clock);
}

void TForm3::ShowNotification(const qvol::RuleNotice &notice)
{
    Label1->setText(qvol::RuleNoticeText(notice));
    WindowMode->setText(qvol::NoticeMode(notice));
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
        qvol::AcknowledgeRule(NotName->text(), WindowMode->text(), m_clock.localNow());
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        qCWarning(lcQvol).noquote()
            << QStringLiteral("Dismissal of notification rule «%1» not stored: %2").arg(NotName->text(), text);
        ShowMessage(text, MsgKind::Error);
    }
    hide();
}

void TForm3::paintEvent(QPaintEvent *event)
{
    // The background picture covers the whole window; where it is drawn
    // see-through, nothing opaque may lie under it.
    if (m_paintsBackground)
        TDarkForm::paintEvent(event);
}
