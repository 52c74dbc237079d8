/*
 * Shows the hint window for the notification-area icon: a headline and two speed lines above an
 * orange strip. Its visibility, place, opacity and two timers all follow an attached HintTimeline.
 * Each change of the timeline runs FollowTimeline, which brings the timers in line through
 * SyncHintTimer and shows, fades or hides the window. Timer ticks and clicks only report to the
 * timeline and never act on the window themselves. Opacity works one of two ways, chosen once in
 * the constructor: window opacity where the window system supports it, or else a translucent
 * background painted with an alpha plus an opacity effect on each child.
 */
#include "shell/ui/Unit7.h"

#include "shell/HintTimeline.h"
#include "platform/ui/WindowSystem.h"
#include "shell/ui/HintTimers.h"
#include "traffic/Sampler.h"
#include "traffic/Texts.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>

using namespace qvol::ui;
using qvol::HintTimer;

TForm7::TForm7(QWidget *parent)
    : TDarkForm(QStringLiteral("Form7"), QStringLiteral("InfoHint"), QSize(272, 123), parent)
{
    // A hint of the notification area: placed exactly where the program puts
    // it, above other windows, never in the taskbar and never taking the
    // focus; invisible until faded in.
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Setting m_paintAlpha to zero or more picks painted opacity for the window's whole life; the
    // effects, SetOpacity, Opacity and paintEvent all branch on this choice.
    if (!WindowOpacityWorks()) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAutoFillBackground(false);
        m_paintAlpha = 0;
    }

    Shape1 = new TShape(this, QStringLiteral("Shape1"), colors::kOrangeBar);
    Shape1->setGeometry(0, 0, 272, 4);
    Label3 = new TLabel(this, QStringLiteral("Label3"), tr("Нет данных"));
    Label3->setFont(UiFont(19));
    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label3->setGeometry(8, 12, 256, 51);
    Label1 = new TLabel(this, QStringLiteral("Label1"), tr("Нет данных"));
    Label1->setGeometry(8, 68, 256, 20);
    Label2 = new TLabel(this, QStringLiteral("Label2"), tr("Нет данных"));
    Label2->setGeometry(8, 92, 256, 20);
    // Runs once here so the first texts get a font size before any figures arrive.
    FitSpeedLines();
    // A click on any text line counts as a click on the hint, the same path mouseReleaseEvent
    // takes.
    for (TLabel *l : {Label3, Label1, Label2})
        connect(l, &TLabel::clicked, this, &TForm7::Timer2Timer);
    if (m_paintAlpha >= 0)
        for (QWidget *w : std::initializer_list<QWidget *>{Shape1, Label3, Label1, Label2})
            w->setGraphicsEffect(new QGraphicsOpacityEffect(w));
    // Starts fully transparent; the timeline's opacity takes over once FollowTimeline shows the
    // window.
    SetOpacity(0);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(qvol::HintInterval(HintTimer::CursorWatch));
    connect(Timer1, &QTimer::timeout, this, &TForm7::Timer1Timer);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(qvol::HintInterval(HintTimer::AutoHide));
    connect(Timer2, &QTimer::timeout, this, &TForm7::Timer2Timer);
}

void TForm7::ShowHeadline(const QString &text)
{
    // Equal text returns early, so receivers of textsChanged are not woken when nothing changed.
    if (Label3->text() == text)
        return;
    Label3->setText(text);
    Q_EMIT textsChanged();
}

void TForm7::ShowTraffic(const qvol::TrafficSample &sample)
{
    const qvol::TrafficLines lines = qvol::MakeTrafficLines(sample);
    ShowSpeeds(lines.hintDownload, lines.hintUpload);
}

void TForm7::ShowSpeeds(const QString &download, const QString &upload)
{
    if (Label1->text() == download && Label2->text() == upload)
        return;
    Label1->setText(download);
    Label2->setText(upload);
    FitSpeedLines();
    Q_EMIT textsChanged();
}

void TForm7::FitSpeedLines()
{
    // The speed lines keep their size unless a long figure would be cut at
    // the window's edge; then both become a little smaller, alike.
    int px = kSpeedFontPx;
    // Tries sizes from the normal one downward and stops at the first size where both lines fit.
    // If no size above the smallest fits, px ends at kSmallestSpeedFontPx without being measured.
    for (; px > kSmallestSpeedFontPx; --px) {
        const QFontMetrics fm(UiFont(px));
        if (fm.horizontalAdvance(Label1->text()) <= Label1->width() &&
            fm.horizontalAdvance(Label2->text()) <= Label2->width())
            break;
    }
    // The font is set only when the size differs, so an unchanged size causes no relayout.
    for (TLabel *l : {Label1, Label2})
        if (l->font().pixelSize() != px)
            l->setFont(UiFont(px));
}

QString TForm7::HintText() const
{
    return Label3->text() + u'\n' + Label1->text() + u'\n' + Label2->text();
}

void TForm7::AttachHint(qvol::HintTimeline *timeline)
{
    m_timeline = timeline;
    connect(timeline, &qvol::HintTimeline::changed, this, &TForm7::FollowTimeline);
    FollowTimeline();
}

void TForm7::Timer1Timer()
{
    if (m_timeline)
        m_timeline->Fire(HintTimer::CursorWatch);
}

void TForm7::Timer2Timer()
{
    if (m_timeline)
        m_timeline->HintClicked();
}

void TForm7::FollowTimeline()
{
    if (!m_timeline)
        return;
    const qvol::HintTimeline &t = *m_timeline;
    SyncHintTimer(Timer1, t, HintTimer::CursorWatch, m_watchStarts);
    SyncHintTimer(Timer2, t, HintTimer::AutoHide, m_hideStarts);

    // Marks hides made here as the timeline's own, so hideEvent does not report them back as
    // HintHidden.
    m_following = true;
    if (t.Visible()) {
        Shape1->move(0, t.StripTop());
        // Position and opacity are set before show(), so the window never appears for a moment at
        // its old place or brightness.
        if (!isVisible()) {
            move(t.Position());
            SetOpacity(t.Opacity());
            show();
            raise();
        } else if (Opacity() != t.Opacity()) {
            SetOpacity(t.Opacity());
        }
    } else {
        SetOpacity(0);
        if (isVisible())
            hide();
    }
    m_following = false;
}

void TForm7::SetOpacity(int alpha)
{
    if (m_paintAlpha < 0) {
        // For example, alpha 128 gives 128/255.0 ≈ 0.502, and Opacity() rounds 0.502 × 255 back to
        // 128, so FollowTimeline's comparison does not keep setting it again.
        setWindowOpacity(alpha / 255.0);
        return;
    }
    m_paintAlpha = alpha;
    for (QWidget *w : std::initializer_list<QWidget *>{Shape1, Label3, Label1, Label2})
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect()))
            effect->setOpacity(alpha / 255.0);
    update();
}

int TForm7::Opacity() const
{
    return m_paintAlpha < 0 ? qRound(windowOpacity() * 255) : m_paintAlpha;
}

void TForm7::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_paintAlpha >= 0) {
        // Source mode first clears the whole window to transparent, so a background drawn at low
        // alpha does not pile onto the pixels of earlier frames.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setOpacity(m_paintAlpha / 255.0);
    }
    p.fillRect(rect(), VclColor(colors::kBackground));
}

void TForm7::mousePressEvent(QMouseEvent *event)
{
    // Records whether the press was the left button; a release that follows no such press is not a
    // click.
    m_pressed = event->button() == Qt::LeftButton;
}

void TForm7::mouseReleaseEvent(QMouseEvent *event)
{
    // A completed left click anywhere on the hint (its strip included).
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared on every release, so a later release on its own cannot complete a click.
    m_pressed = false;
    if (click)
        Timer2Timer();
}

void TForm7::hideEvent(QHideEvent *event)
{
    TDarkForm::hideEvent(event);
    // Hidden by someone else than the timeline (the window system).
    if (!m_following && m_timeline && m_timeline->Visible())
        m_timeline->HintHidden();
}
