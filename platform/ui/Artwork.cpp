#include "platform/ui/Artwork.h"

#include "platform/Texts.h"
#include "platform/ui/Widgets.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace qvol::ui {

namespace {

// The signal mark of the program: a dot with three arcs above it.
void DrawMark(QPainter &p, const QRectF &box, const QColor &color, qreal penWidth)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF base(box.center().x(), box.bottom() - box.height() * 0.22);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const qreal dot = box.width() * 0.09;
    p.drawEllipse(base, dot, dot);
    QPen pen(color, penWidth, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        const qreal r = box.width() * 0.16 * i;
        p.drawArc(QRectF(base.x() - r, base.y() - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
    }
    p.restore();
}

// The largest icon a notification area asks for. The larger drawings are
// installed for the desktop entry; decoded here they would only take memory.
constexpr int kLargestTrayIcon = 64;

} // namespace

QPixmap HeaderPicture(QSize size, qreal dpr, const QString &title)
{
    // The window's own background: the window buttons beside the header
    // are bitmaps drawn on it, so any other shade would frame them.
    QPixmap pm = ScreenPixmap(size, dpr);
    pm.fill(VclColor(colors::kBackground));
    QPainter p(&pm);

    // The header's mark is the program icon itself, drawn for 24 pixels.
    const int mark = 24;
    p.drawPixmap(QPoint(12, (size.height() - mark) / 2), ProgramIconPicture(mark, dpr));

    p.setPen(VclColor(colors::kText));
    p.setFont(UiFont(16));
    p.drawText(QRectF(46, 0, size.width() - 46, size.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    return pm;
}

QPixmap PanelPicture(QSize size, qreal dpr)
{
    QPixmap pm = ScreenPixmap(size, dpr);
    pm.fill(VclColor(colors::kBackground));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x2e, 0x2e, 0x2e), 1));
    p.setBrush(QColor(0x1f, 0x1f, 0x1f));
    p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    return pm;
}

QPixmap SeparatorPicture(QSize size, qreal dpr)
{
    QPixmap pm = ScreenPixmap(size, dpr);
    pm.fill(VclColor(colors::kOrangeBar));
    return pm;
}

QPixmap BannerPicture(QSize size, qreal dpr)
{
    QPixmap pm = ScreenPixmap(size, dpr);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, size.width(), 0);
    g.setColorAt(0, QColor(0x0b, 0x3d, 0x5c));
    g.setColorAt(1, QColor(0x10, 0x5c, 0x7f));
    p.fillRect(QRect(QPoint(0, 0), size), g);

    // A few soft rings on the right for depth.
    p.setPen(QPen(QColor(255, 255, 255, 28), 2));
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(size.width() - 70, size.height() / 2.0), 22.0 + 18 * i, 22.0 + 18 * i);

    p.drawPixmap(QPoint(14, 8), ProgramIconPicture(44, dpr));

    p.setPen(QColor(0xf3, 0xf3, 0xf3));
    p.setFont(UiFont(16, true));
    p.drawText(QRectF(70, 8, size.width() - 90, 24), Qt::AlignLeft | Qt::AlignVCenter, BannerTitleText());
    p.setPen(QColor(0xc8, 0xdc, 0xe8));
    p.setFont(UiFont(13));
    p.drawText(QRectF(70, 31, size.width() - 90, 20), Qt::AlignLeft | Qt::AlignVCenter, BannerLineText());
    return pm;
}

QIcon ProgramIcon()
{
    return StateTrayIcon(StateIcon::Connected);
}

QPixmap ProgramIconPicture(int extent, qreal dpr)
{
    const int device = qRound(extent * dpr);
    const QStringList paths = StateIconPaths(StateIcon::Connected);
    const QList<int> sizes = StateIconSizes();
    qsizetype pick = -1;
    for (qsizetype i = 0; i < paths.size() && i < sizes.size(); ++i) {
        pick = i;
        if (sizes[i] >= device)
            break;
    }
    QPixmap pm = pick < 0 ? QPixmap() : ReadImageFile(paths[pick], "PNG");
    if (pm.isNull())
        pm = ProgramIcon().pixmap(QSize(device, device));
    if (pm.width() != device || pm.height() != device)
        pm = pm.scaled(device, device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pm.setDevicePixelRatio(dpr);
    return pm;
}

QIcon StateTrayIcon(StateIcon state)
{
    // Every drawn size a notification area may ask for, so that it picks a
    // sharp one, read as PNG without asking the image format plug-ins.
    QIcon icon;
    const QStringList paths = StateIconPaths(state);
    const QList<int> sizes = StateIconSizes();
    for (qsizetype i = 0; i < paths.size() && i < sizes.size(); ++i) {
        if (sizes[i] > kLargestTrayIcon)
            continue;
        const QPixmap pm = ReadImageFile(paths[i], "PNG");
        if (!pm.isNull())
            icon.addPixmap(pm);
    }
    if (!icon.isNull())
        return icon;
    quint32 bgr = 0xB98D00;
    if (state == StateIcon::Disconnected)
        bgr = 0x1F1FE5;
    else if (state == StateIcon::DnsError)
        bgr = 0x00AFFF;
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(VclColor(bgr));
    p.drawEllipse(QRectF(2, 2, 60, 60));
    DrawMark(p, QRectF(12, 10, 40, 40), Qt::white, 5.0);
    return QIcon(pm);
}

} // namespace qvol::ui
