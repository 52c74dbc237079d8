#include "platform/ui/Widgets.h"

#include "assets/Assets.h"
#include "platform/Memory.h"

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace qvol::ui {

QColor VclColor(quint32 bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

QPixmap LoadBitmap(const QString &name, qreal dpr)
{
    // The 2x drawing on a screen of more than one device pixel to a pixel;
    // the 1x one otherwise, or where the 2x one cannot be read.
    for (int scale = dpr > 1.0 ? 2 : 1; scale >= 1; --scale) {
        QByteArray data = LoadAsset(name, scale);
        QBuffer buffer(&data);
        QPixmap pm = ReadImage(&buffer, "BMP");
        if (!pm.isNull() || scale == 1) {
            pm.setDevicePixelRatio(scale);
            return pm;
        }
    }
    return QPixmap();
}

QPixmap ScreenPixmap(QSize size, qreal dpr)
{
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    return pm;
}

QPixmap ReadImage(QIODevice *device, const char *format)
{
    QImageReader reader(device, format);
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

QPixmap ReadImageFile(const QString &path, const char *format)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? ReadImage(&file, format) : QPixmap();
}

QFont UiFont(int pixelSize, bool bold)
{
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char *candidate : {"Segoe UI", "Noto Sans", "DejaVu Sans"})
            if (families.contains(QLatin1String(candidate)))
                return QString::fromLatin1(candidate);
        return QString();
    }();
    QFont f = family.isEmpty() ? QFont() : QFont(family);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

TLabel::TLabel(QWidget *parent, const QString &objectName, const QString &text) : QLabel(parent)
{
    setObjectName(objectName);
    setTextFormat(Qt::PlainText);
    setText(text);
}

void TLabel::DrawWhileShown(Drawing draw)
{
    m_draw = std::move(draw);
    if (isVisible() && m_draw) {
        Redraw();
    } else {
        m_drawnDpr = 0.0;
        setPixmap(QPixmap());
    }
}

void TLabel::Redraw()
{
    m_drawnDpr = devicePixelRatioF();
    setPixmap(m_draw(size(), m_drawnDpr));
}

void TLabel::LoadBitmap(const QString &name)
{
    m_bitmapName = name;
    // A picture control shows its bitmap from the top-left corner, cut to its
    // own size (the button bitmaps are larger than the part shown).
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DrawWhileShown([name](QSize, qreal dpr) { return qvol::ui::LoadBitmap(name, dpr); });
}

void TLabel::showEvent(QShowEvent *e)
{
    if (m_draw)
        Redraw();
    QLabel::showEvent(e);
}

void TLabel::hideEvent(QHideEvent *e)
{
    // A control hidden under the pointer (its window hidden by a click on
    // it, or minimised) gets no leave from the window system; it has been
    // left all the same, so its hover picture or colour goes back.
    if (std::exchange(m_pointerInside, false))
        Q_EMIT mouseLeave();
    if (m_draw) {
        m_drawnDpr = 0.0;
        setPixmap(QPixmap());
    }
    QLabel::hideEvent(e);
}

void TLabel::paintEvent(QPaintEvent *e)
{
    // A window that moved to a screen of another ratio, or whose screen
    // changed its scale, is painted anew: the picture follows.
    if (m_draw && devicePixelRatioF() != m_drawnDpr)
        Redraw();
    QLabel::paintEvent(e);
}

void TLabel::SetHoverBitmaps(const QString &normal, const QString &hover)
{
    LoadBitmap(normal);
    connect(this, &TLabel::mouseEnter, this, [this, hover] { LoadBitmap(hover); });
    connect(this, &TLabel::mouseLeave, this, [this, normal] { LoadBitmap(normal); });
}

void TLabel::SetFontColor(quint32 bgr)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, VclColor(bgr));
    setPalette(p);
}

void TLabel::mousePressEvent(QMouseEvent *e)
{
    m_pressedInside = e->button() == Qt::LeftButton;
    Q_EMIT mouseDown(e->button(), e->globalPosition().toPoint());
}

void TLabel::mouseReleaseEvent(QMouseEvent *e)
{
    const bool click = m_pressedInside && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    m_pressedInside = false;
    if (click)
        Q_EMIT clicked();
}

void TLabel::enterEvent(QEnterEvent *e)
{
    QLabel::enterEvent(e);
    m_pointerInside = true;
    Q_EMIT mouseEnter();
}

void TLabel::leaveEvent(QEvent *e)
{
    QLabel::leaveEvent(e);
    m_pointerInside = false;
    Q_EMIT mouseLeave();
}

TShape::TShape(QWidget *parent, const QString &objectName, quint32 bgr) : QWidget(parent), m_bgr(bgr)
{
    setObjectName(objectName);
}

void TShape::SetColor(quint32 bgr)
{
    m_bgr = bgr;
    update();
}

void TShape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), VclColor(m_bgr));
}

namespace {
class FocusFrameFilter : public QObject {
public:
    FocusFrameFilter(QObject *parent, TShape *frame, quint32 on, quint32 off)
        : QObject(parent), m_frame(frame), m_on(on), m_off(off)
    {
    }
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // A window being destroyed may delete the frame before the control,
        // which then loses the focus.
        if (!m_frame)
            return false;
        if (e->type() == QEvent::FocusIn)
            m_frame->SetColor(m_on);
        else if (e->type() == QEvent::FocusOut && !OwnPopupOpen(watched, static_cast<QFocusEvent *>(e)))
            m_frame->SetColor(m_off);
        return false;
    }

private:
    // A combo box's dropped-down list takes the focus while it is open; the
    // frame stays orange meanwhile.
    static bool OwnPopupOpen(QObject *control, const QFocusEvent *e)
    {
        if (e->reason() == Qt::PopupFocusReason)
            return true;
        for (QObject *o = QApplication::activePopupWidget(); o; o = o->parent())
            if (o == control)
                return true;
        return false;
    }

    QPointer<TShape> m_frame;
    quint32 m_on, m_off;
};
} // namespace

void AttachFocusFrame(QWidget *control, TShape *frame, quint32 on, quint32 off)
{
    frame->SetColor(off);
    frame->lower();
    control->installEventFilter(new FocusFrameFilter(control, frame, on, off));
}

namespace {
// Moves a window with the mouse until the button is released, for window
// systems that cannot move it themselves (an X server without a window
// manager that supports it). Watches the control that took the press: the
// mouse's moves go to it until the release.
class ManualMove : public QObject {
public:
    ManualMove(QWidget *pressed, QWidget *window)
        : QObject(pressed), m_window(window), m_grab(QCursor::pos() - window->pos())
    {
        setObjectName(QStringLiteral("ManualMove"));
        pressed->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::MouseMove) {
            const auto *move = static_cast<QMouseEvent *>(e);
            if (m_window && (move->buttons() & Qt::LeftButton))
                m_window->move(move->globalPosition().toPoint() - m_grab);
        } else if (e->type() == QEvent::MouseButtonRelease) {
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QPoint m_grab;
};
} // namespace

void StartTitleDrag(QWidget *anyChild)
{
    QWidget *w = anyChild->window();
    QWindow *handle = w->windowHandle();
    if (handle && handle->startSystemMove())
        return;
    if (!anyChild->findChild<QObject *>(QStringLiteral("ManualMove"), Qt::FindDirectChildrenOnly))
        new ManualMove(anyChild, w);
}

void CenterOnDesktop(QWidget *window)
{
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

TDarkForm::TDarkForm(const QString &objectName, const QString &caption, QSize client, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    setFixedSize(client);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, VclColor(colors::kBackground));
    p.setColor(QPalette::WindowText, VclColor(colors::kText));
    setPalette(p);
    setFont(UiFont(13));
    CenterOnDesktop(this);
}

TitleStrip MakeTitleStrip(TDarkForm *form, const QString &titleName, const QString &title, const QString &closeName)
{
    TitleStrip strip;
    const int w = form->width();
    strip.title = new TLabel(form, titleName, title);
    strip.title->setFont(UiFont(16));
    strip.title->setGeometry(14, 2, w - 2 - 40 - 14, 38);
    strip.title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QObject::connect(strip.title, &TLabel::mouseDown, strip.title, [t = strip.title](Qt::MouseButton b, QPoint) {
        if (b == Qt::LeftButton)
            StartTitleDrag(t);
    });
    strip.close = new TImage(form, closeName);
    strip.close->setGeometry(w - 2 - 40, 2, 40, 40);
    strip.close->setCursor(Qt::PointingHandCursor);
    strip.close->SetHoverBitmaps(QStringLiteral("QVOL_CLOSE_1"), QStringLiteral("QVOL_CLOSE_2"));
    QObject::connect(strip.close, &TLabel::clicked, form, &QWidget::hide);
    strip.bar = new TShape(form, QString(), colors::kOrangeBar);
    strip.bar->setGeometry(2, 42, w - 4, 3);
    return strip;
}

TShape *MakeContentPanel(TDarkForm *form)
{
    const int buttonRowTop = form->ButtonRowTop();
    auto *panel = new TShape(form, QStringLiteral("Panel1"), colors::kPanel);
    panel->setGeometry(2, 45, form->width() - 4, buttonRowTop - 3 - 45);
    QPalette pp = panel->palette();
    pp.setColor(QPalette::WindowText, VclColor(colors::kPanelText));
    panel->setPalette(pp);
    panel->lower();
    auto *bar = new TShape(form, QString(), colors::kOrangeBar);
    bar->setGeometry(2, buttonRowTop - 3, form->width() - 4, 3);
    return panel;
}

void MakePictureButton(QWidget *form, const QRect &place, TImage *&image, const QString &imageName, TLabel *&button,
                       const QString &buttonName, const QString &text, const QString &normal, const QString &hover)
{
    image = new TImage(form, imageName);
    image->setGeometry(place);
    image->LoadBitmap(normal);
    button = new TLabel(form, buttonName, text);
    button->setGeometry(place);
    button->setAlignment(Qt::AlignCenter);
    button->setFont(UiFont(14));
    button->setCursor(Qt::PointingHandCursor);
    button->raise();
    TImage *shown = image;
    QObject::connect(button, &TLabel::mouseEnter, shown, [shown, hover] { shown->LoadBitmap(hover); });
    QObject::connect(button, &TLabel::mouseLeave, shown, [shown, normal] { shown->LoadBitmap(normal); });
}

void TDarkForm::hideEvent(QHideEvent *)
{
    // After the hide has reached the controls too (they drop their pictures).
    QTimer::singleShot(0, this, &ReleaseFreeMemory);
}

void TDarkForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), VclColor(colors::kBackground));
    QPen pen(VclColor(colors::kEdge));
    pen.setWidth(2);
    p.setPen(pen);
    p.drawRect(rect().adjusted(1, 1, -1, -1));
}

} // namespace qvol::ui
