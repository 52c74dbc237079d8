// qvol-assetgen: draws the program's window bitmaps, notification-area
// icons and sounds and writes them into one folder, from which the build
// embeds them as Qt resources. Every bitmap is drawn twice: NAME.bmp at its
// size and NAME@2x.bmp at twice its size, for screens with two or more
// device pixels to a pixel.
//
//   qvol-assetgen OUTDIR
//
// The output is deterministic: the same program writes the same bytes.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The palette of the dark windows.
const QColor kDark(23, 23, 23);
const QColor kText(243, 243, 243);
const QColor kOrange(232, 120, 9);
const QColor kBlue(56, 128, 214);
const QColor kPanel(243, 243, 243);

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

void PutU16(QByteArray &b, quint16 v)
{
    char le[sizeof v];
    qToLittleEndian(v, le);
    b.append(le, sizeof le);
}

void PutU32(QByteArray &b, quint32 v)
{
    char le[sizeof v];
    qToLittleEndian(v, le);
    b.append(le, sizeof le);
}

// A complete 32-bit BMP file: file header, BITMAPV5HEADER with bit fields
// for red, green, blue and alpha, rows bottom-up, straight (not
// premultiplied) alpha. Fully transparent pixels carry the matte colour, so
// that a reader which ignores alpha shows the background they sit on. The
// resolution is 72 dpi times the scale the image was drawn for.
QByteArray BmpFile(const QImage &source, QColor matte, int scale)
{
    const QImage img = source.convertToFormat(QImage::Format_ARGB32);
    const quint32 w = quint32(img.width()), h = quint32(img.height());
    const quint32 headerSize = 124, offset = 14 + headerSize, pixels = w * h * 4;

    QByteArray b;
    b.reserve(int(offset + pixels));
    b.append("BM", 2);
    PutU32(b, offset + pixels); // bfSize
    PutU16(b, 0);
    PutU16(b, 0);
    PutU32(b, offset); // bfOffBits

    PutU32(b, headerSize);
    PutU32(b, w);
    PutU32(b, h); // positive: bottom-up
    PutU16(b, 1); // planes
    PutU16(b, 32);
    PutU32(b, 3); // BI_BITFIELDS
    PutU32(b, pixels);
    PutU32(b, 2835 * quint32(scale)); // 72 dpi at 1x
    PutU32(b, 2835 * quint32(scale));
    PutU32(b, 0);
    PutU32(b, 0);
    PutU32(b, 0x00FF0000); // red
    PutU32(b, 0x0000FF00); // green
    PutU32(b, 0x000000FF); // blue
    PutU32(b, 0xFF000000); // alpha
    PutU32(b, 0x73524742); // 'sRGB'
    for (int i = 0; i < 9 + 3; ++i)
        PutU32(b, 0); // end points and gamma: unused with sRGB
    PutU32(b, 4);     // LCS_GM_IMAGES
    PutU32(b, 0);
    PutU32(b, 0);
    PutU32(b, 0);

    for (int y = int(h) - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (quint32 x = 0; x < w; ++x) {
            QRgb px = row[x];
            if (qAlpha(px) == 0)
                px = qRgba(matte.red(), matte.green(), matte.blue(), 0);
            PutU32(b, px); // 0xAARRGGBB little-endian: B, G, R, A
        }
    }
    return b;
}

// A RIFF WAVE file: PCM, 16-bit, mono.
QByteArray WaveFile(const std::vector<double> &samples, int rate)
{
    const quint32 dataSize = quint32(samples.size() * 2);
    QByteArray b;
    b.append("RIFF", 4);
    PutU32(b, 4 + 8 + 16 + 8 + dataSize);
    b.append("WAVE", 4);
    b.append("fmt ", 4);
    PutU32(b, 16);
    PutU16(b, 1); // PCM
    PutU16(b, 1); // mono
    PutU32(b, quint32(rate));
    PutU32(b, quint32(rate) * 2);
    PutU16(b, 2);
    PutU16(b, 16);
    b.append("data", 4);
    PutU32(b, dataSize);
    for (double s : samples) {
        const long v = std::lround(std::clamp(s, -1.0, 1.0) * 32767.0);
        PutU16(b, quint16(qint16(v)));
    }
    return b;
}

bool WriteFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size()) {
        std::fprintf(stderr, "qvol-assetgen: cannot write %s: %s\n", qPrintable(path), qPrintable(f.errorString()));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Drawing helpers
// ---------------------------------------------------------------------------

QColor Mix(QColor a, QColor b, double t)
{
    auto m = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(m(a.red(), b.red()), m(a.green(), b.green()), m(a.blue(), b.blue()), m(a.alpha(), b.alpha()));
}

// An image of w x h pixels drawn at `scale` device pixels to a pixel.
QImage Canvas(int w, int h, QColor fill, int scale = 1)
{
    QImage img(w * scale, h * scale, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

// ---------------------------------------------------------------------------
// Window buttons (40 x 40, on the dark title strip)
// ---------------------------------------------------------------------------

enum class Glyph { Close, Minimize, Log, Stat };

QImage WindowButton(Glyph glyph, bool hover, int scale)
{
    QImage img = Canvas(40, 40, kDark, scale);
    QPainter p(&img);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing);
    if (hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(glyph == Glyph::Close ? kOrange : QColor(62, 62, 62));
        p.drawRoundedRect(QRectF(4, 4, 32, 32), 6, 6);
    }
    const QColor ink = hover ? QColor(255, 255, 255) : QColor(178, 178, 178);
    p.setPen(QPen(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::Close:
        p.drawLine(QPointF(14, 14), QPointF(26, 26));
        p.drawLine(QPointF(26, 14), QPointF(14, 26));
        break;
    case Glyph::Minimize: p.drawLine(QPointF(13, 20), QPointF(27, 20)); break;
    case Glyph::Log:
        // A journal page: an outline with a folded corner and four lines.
        {
            QPainterPath page;
            page.moveTo(12, 9);
            page.lineTo(24, 9);
            page.lineTo(29, 14);
            page.lineTo(29, 31);
            page.lineTo(12, 31);
            page.closeSubpath();
            p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(page);
            p.drawPolyline(QPolygonF({QPointF(24, 9), QPointF(24, 14), QPointF(29, 14)}));
            p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
            for (int i = 0; i < 4; ++i) {
                const double y = 17.5 + 3.5 * i;
                p.drawLine(QPointF(15.5, y), QPointF(i == 3 ? 21.5 : 25.5, y));
            }
        }
        break;
    case Glyph::Stat:
        // A bar chart: three columns on a base line.
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(12, 20, 4, 9), 1, 1);
        p.drawRoundedRect(QRectF(18, 11, 4, 18), 1, 1);
        p.drawRoundedRect(QRectF(24, 16, 4, 13), 1, 1);
        p.drawRect(QRectF(10, 30, 20, 1.6));
        break;
    }
    return img;
}

// ---------------------------------------------------------------------------
// Text buttons (150 x 60; the control shows the top-left 145 x 49)
// ---------------------------------------------------------------------------

QImage TextButton(QColor top, QColor bottom, QColor edge, int scale)
{
    QImage img = Canvas(150, 60, Qt::transparent, scale);
    QPainter p(&img);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face(0.5, 0.5, 144, 48);
    QLinearGradient g(face.topLeft(), face.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(edge, 1.0));
    p.setBrush(g);
    p.drawRoundedRect(face, 5, 5);
    // A thin highlight under the top edge gives the face some depth.
    p.setPen(QPen(QColor(255, 255, 255, 46), 1.0));
    p.drawLine(QPointF(5, 1.5), QPointF(140, 1.5));
    return img;
}

// ---------------------------------------------------------------------------
// Switch frames (32 x 32, on the light panel)
// ---------------------------------------------------------------------------

// t = 0 is "on" (a blue upright bar inside an orange ring), t = 1 is "off"
// (a blue circle inside a grey ring open at the left and right); values in
// between morph one into the other.
QImage SwitchFrame(double t, int scale)
{
    QImage img = Canvas(32, 32, Qt::transparent, scale);
    QPainter p(&img);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(16, 16);
    const double r = 12.5;
    const QRectF ring(c.x() - r, c.y() - r, 2 * r, 2 * r);
    const QColor ringColor = Mix(kOrange, QColor(158, 158, 158), t);
    const double gap = 38.0 * t; // half the opening on each side, in degrees
    if (gap < 0.5) {
        p.setPen(QPen(ringColor, 3.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring);
    } else {
        p.setPen(QPen(ringColor, 3.0, Qt::SolidLine, Qt::RoundCap));
        const int span = int(std::lround((180.0 - 2 * gap) * 16));
        p.drawArc(ring, int(std::lround(gap * 16)), span);
        p.drawArc(ring, int(std::lround((180.0 + gap) * 16)), span);
    }
    const double w = 4.0 + 6.0 * t, h = 14.0 - 4.0 * t;
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(c.x() - w / 2, c.y() - h / 2, w, h), w / 2, w / 2);
    return img;
}

// Frame n (1..10): 1 on, 6 off; 2..5 on towards off, 7..10 off back to on.
double SwitchBlend(int n)
{
    return n <= 6 ? (n - 1) / 5.0 : (11 - n) / 5.0;
}

// ---------------------------------------------------------------------------
// Notification-area icons and the program icon
// ---------------------------------------------------------------------------

enum class Mark { Connected, Disconnected, DnsError };

QImage StateIcon(Mark mark, int size)
{
    QImage img = Canvas(size, size, Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    const double margin = std::max(0.5, s * 0.03);
    const QRectF disc(margin, margin, s - 2 * margin, s - 2 * margin);
    const QPointF c = disc.center();
    const double d = disc.width();

    QColor base, light, dark;
    switch (mark) {
    case Mark::Connected:
        base = kBlue;
        light = QColor(104, 170, 240);
        dark = QColor(32, 88, 166);
        break;
    case Mark::Disconnected:
        base = QColor(206, 44, 44);
        light = QColor(240, 96, 88);
        dark = QColor(148, 24, 24);
        break;
    case Mark::DnsError:
        base = kOrange;
        light = QColor(250, 164, 64);
        dark = QColor(178, 86, 0);
        break;
    }
    QRadialGradient g(c.x() - d * 0.2, c.y() - d * 0.25, d * 0.75);
    g.setColorAt(0, light);
    g.setColorAt(0.55, base);
    g.setColorAt(1, dark);
    p.setBrush(g);
    p.setPen(QPen(dark.darker(115), std::max(1.0, s / 32.0)));
    const double pw = p.pen().widthF();
    p.drawEllipse(disc.adjusted(pw / 2, pw / 2, -pw / 2, -pw / 2));

    // The globe: meridians, equator and (where there is room) two parallels
    // and a rim. Strong on the connected icon, faint behind the marks. Lines
    // one pixel wide sit on pixel centres so that small sizes stay sharp.
    const double line = std::max(1.0, s / 28.0);
    const bool globeOnly = mark == Mark::Connected;
    if (globeOnly || size >= 32) {
        QColor ink(255, 255, 255, globeOnly ? 225 : 70);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ink, line, Qt::SolidLine, Qt::FlatCap));
        const double inner = d / 2 - pw - line * 0.2;
        const QPointF m = line == 1.0 ? QPointF(std::floor(c.x()) + 0.5, std::floor(c.y()) + 0.5) : c;
        p.save();
        QPainterPath clip;
        clip.addEllipse(c, inner, inner);
        p.setClipPath(clip);
        p.drawEllipse(QPointF(m.x(), c.y()), inner * 0.42, inner);
        p.drawLine(QPointF(c.x() - inner, m.y()), QPointF(c.x() + inner, m.y()));
        if (size >= 32) {
            p.drawEllipse(QPointF(m.x(), c.y()), inner * 0.80, inner);
            p.drawLine(QPointF(m.x(), c.y() - inner), QPointF(m.x(), c.y() + inner));
        }
        if (size >= 22) {
            const double py = std::round(inner * 0.5);
            const double px = std::sqrt(inner * inner - py * py);
            p.drawLine(QPointF(c.x() - px, m.y() - py), QPointF(c.x() + px, m.y() - py));
            p.drawLine(QPointF(c.x() - px, m.y() + py), QPointF(c.x() + px, m.y() + py));
        }
        p.restore();
        if (size >= 48)
            p.drawEllipse(c, inner - line / 2, inner - line / 2);
    }

    const QColor white(255, 255, 255);
    if (mark == Mark::Disconnected) {
        const double a = d * 0.2;
        p.setPen(QPen(white, std::max(2.0, s * 0.13), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(c.x() - a, c.y() - a), QPointF(c.x() + a, c.y() + a));
        p.drawLine(QPointF(c.x() + a, c.y() - a), QPointF(c.x() - a, c.y() + a));
    } else if (mark == Mark::DnsError) {
        const double w = std::max(2.0, s * 0.14);
        p.setPen(Qt::NoPen);
        p.setBrush(white);
        p.drawRoundedRect(QRectF(c.x() - w / 2, c.y() - d * 0.32, w, d * 0.40), w / 2, w / 2);
        p.drawEllipse(QPointF(c.x(), c.y() + d * 0.25), w * 0.62, w * 0.62);
    }
    return img;
}

// ---------------------------------------------------------------------------
// Sounds
// ---------------------------------------------------------------------------

constexpr int kRate = 44100;

struct Note {
    double start;     // seconds
    double frequency; // Hz
    double amplitude;
    double decay; // time constant of the exponential decay, seconds
};

// Sums struck notes (a sine with a little of its octave and an inharmonic
// bell partial), each with a 6 ms raised-cosine attack, then scales the
// whole to the given peak and fades the last 30 ms to silence.
std::vector<double> Render(const std::vector<Note> &notes, double seconds, double peak, double bell = 0.0)
{
    const int n = int(seconds * kRate);
    std::vector<double> out(size_t(n), 0.0);
    const double attack = 0.006;
    for (const Note &note : notes) {
        const int first = int(note.start * kRate);
        for (int i = first; i < n; ++i) {
            const double t = double(i - first) / kRate;
            double env = note.amplitude * std::exp(-t / note.decay);
            if (t < attack)
                env *= 0.5 - 0.5 * std::cos(kPi * t / attack);
            const double w = 2 * kPi * note.frequency * t;
            double v = std::sin(w) + 0.18 * std::sin(2 * w) * std::exp(-t / (note.decay * 0.5));
            if (bell > 0)
                v += bell * std::sin(2.76 * w) * std::exp(-t / (note.decay * 0.35));
            out[size_t(i)] += env * v;
        }
    }
    double max = 0;
    for (double v : out)
        max = std::max(max, std::abs(v));
    const int fade = int(0.030 * kRate);
    for (int i = 0; i < n; ++i) {
        double v = out[size_t(i)] * (max > 0 ? peak / max : 0);
        const int left = n - 1 - i;
        if (left < fade)
            v *= 0.5 - 0.5 * std::cos(kPi * left / fade);
        out[size_t(i)] = v;
    }
    return out;
}

// Connection established: a rising major arpeggio.
std::vector<double> SoundEstablished()
{
    return Render({{0.00, 523.25, 1.0, 0.10}, {0.11, 659.26, 1.0, 0.10}, {0.22, 783.99, 1.0, 0.16}}, 0.62, 0.70);
}

// Connection lost: a falling minor line, lower and a little longer.
std::vector<double> SoundLost()
{
    return Render({{0.00, 392.00, 1.0, 0.11}, {0.13, 311.13, 1.0, 0.11}, {0.26, 261.63, 1.0, 0.20}}, 0.78, 0.70);
}

// Welcome and notification: a soft two-stroke chime.
std::vector<double> SoundChime()
{
    return Render({{0.00, 880.00, 1.0, 0.22}, {0.14, 1318.51, 0.55, 0.24}}, 0.92, 0.45, 0.22);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qvol-assetgen OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "qvol-assetgen: cannot create %s\n", argv[1]);
        return 1;
    }
    bool ok = true;
    // Each bitmap at 1x (NAME.bmp) and 2x (NAME@2x.bmp).
    auto bmp = [&](const QString &name, const std::function<QImage(int scale)> &draw, QColor matte) {
        for (int scale : {1, 2}) {
            const QString file = name + (scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale));
            ok =
                WriteFile(out + QLatin1Char('/') + file + QStringLiteral(".bmp"), BmpFile(draw(scale), matte, scale)) &&
                ok;
        }
    };

    const struct {
        const char *name;
        Glyph glyph;
    } windowButtons[] = {
        {"CLOSE", Glyph::Close}, {"MINIMIZE", Glyph::Minimize}, {"LOGBTN", Glyph::Log}, {"STATBTN", Glyph::Stat}};
    for (const auto &b : windowButtons)
        for (int i = 1; i <= 2; ++i)
            bmp(
                QStringLiteral("QVOL_%1_%2").arg(QLatin1String(b.name)).arg(i),
                [&b, i](int scale) { return WindowButton(b.glyph, i == 2, scale); }, kDark);

    const struct {
        QColor top, bottom, edge;
    } textButtons[] = {{QColor(238, 130, 24), QColor(224, 112, 4), QColor(196, 96, 0)},
                       {QColor(250, 148, 46), QColor(242, 130, 22), QColor(216, 108, 8)},
                       {QColor(104, 104, 104), QColor(90, 90, 90), QColor(74, 74, 74)},
                       {QColor(128, 128, 128), QColor(114, 114, 114), QColor(96, 96, 96)}};
    for (int i = 1; i <= 4; ++i) {
        const auto &c = textButtons[i - 1];
        bmp(
            QStringLiteral("QVOL_BUTTON_%1").arg(i),
            [&c](int scale) { return TextButton(c.top, c.bottom, c.edge, scale); }, kDark);
    }

    for (int n = 1; n <= 10; ++n)
        bmp(
            QStringLiteral("QVOL_CONTROLS_%1").arg(n), [n](int scale) { return SwitchFrame(SwitchBlend(n), scale); },
            kPanel);

    const struct {
        const char *name;
        std::function<std::vector<double>()> make;
    } sounds[] = {{"QVOL_SOUND_1", SoundEstablished}, {"QVOL_SOUND_2", SoundLost}, {"QVOL_SOUND_3", SoundChime}};
    for (const auto &s : sounds)
        ok = WriteFile(out + QLatin1Char('/') + QLatin1String(s.name) + QStringLiteral(".wav"),
                       WaveFile(s.make(), kRate)) &&
             ok;

    const struct {
        const char *name;
        Mark mark;
    } icons[] = {{"icon-connected", Mark::Connected},
                 {"icon-disconnected", Mark::Disconnected},
                 {"icon-dns-error", Mark::DnsError}};
    for (const auto &icon : icons) {
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QString path = out + QStringLiteral("/icons/%1/%2.png").arg(size).arg(QLatin1String(icon.name));
            QDir().mkpath(QFileInfo(path).absolutePath());
            ok = StateIcon(icon.mark, size).save(path, "PNG") && ok;
        }
        ok = StateIcon(icon.mark, 64)
                 .save(out + QLatin1Char('/') + QLatin1String(icon.name) + QStringLiteral(".png"), "PNG") &&
             ok;
    }
    if (!ok)
        std::fprintf(stderr, "qvol-assetgen: some files could not be written\n");
    return ok ? 0 : 1;
}
