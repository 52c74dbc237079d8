// The embedded bitmaps, sounds and icons: present by name, complete files
// of the right size and format, and drawn so that the windows can use them
// (hover brighter than normal, switch frames that animate, distinct icons).

#include "assets/Assets.h"
#include "platform/ui/Widgets.h"
#include "tests/ImageMeasures.h"
#include "tests/TestSupport.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>

using namespace qvol;
using qvol::test::Difference;
using qvol::test::EdgeEnergy;

namespace {

// Reads a little-endian 16-bit value at byte offset at. Nothing here checks bounds, so callers
// must first make sure that at + 2 <= b.size().
quint16 U16(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

// Same as U16 but for 32 bits. The caller must make sure that at + 4 bytes exist.
quint32 U32(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// The signed 32-bit reader is needed for the BMP height field, which is negative when the rows are
// stored top-down.
qint32 S32(const QByteArray &b, int at)
{
    return qFromLittleEndian<qint32>(b.constData() + at);
}

// The bitmap as the windows show it: composed over the colour it sits on.
QImage Over(const QImage &img, QColor background)
{
    // Format_RGB32 has no alpha, so the result is opaque. Filling it first and then drawing
    // source-over blends each partly transparent pixel of img with background.
    QImage out(img.size(), QImage::Format_RGB32);
    out.fill(background);
    QPainter p(&out);
    p.drawImage(0, 0, img);
    return out;
}

// A missing asset or a failed BMP decode gives a null image. It is returned as is, without
// composing, so callers can test isNull().
QImage Bitmap(const QString &name, QColor background)
{
    QImage img;
    img.loadFromData(LoadAsset(name), "BMP");
    return img.isNull() ? img : Over(img, background);
}

// Averages Rec. 601 luma (0.299 R + 0.587 G + 0.114 B) over the area. The loops use QRect's
// inclusive bottom() and right(). For example, QRect(0, 0, 40, 40) covers x and y from 0 to 39,
// that is 1600 pixels.
double MeanLuma(const QImage &img, QRect area)
{
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            sum += 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
        }
    return sum / (area.width() * area.height());
}

// Fixed-threshold colour class. For example, (230, 120, 40) passes: red 230 > 180, green 120 lies
// between 70 and 170, and blue 40 < 90.
bool IsOrange(QRgb c)
{
    return qRed(c) > 180 && qGreen(c) > 70 && qGreen(c) < 170 && qBlue(c) < 90;
}

// For example, (60, 110, 220) passes: blue 220 > 160, red 60 < 120, and 220 - 60 = 160 > 80.
bool IsBlue(QRgb c)
{
    return qBlue(c) > 160 && qRed(c) < 120 && qBlue(c) - qRed(c) > 80;
}

// Holds what ParseWave read from the fmt chunk and the samples of the data chunk. An empty error
// means the parse succeeded. On error, the other fields may be only partly filled.
struct Wave {
    quint16 format = 0, channels = 0, bits = 0, blockAlign = 0;
    quint32 rate = 0, byteRate = 0;
    // Stepping through the data by blockAlign and reading 16 bits at each frame start picks the
    // first channel of every frame. So samples.size() is the frame count.
    QVector<qint16> samples; // first channel
    QString error;
};

// Checks the RIFF/WAVE header and the total size, then walks the chunks from offset 12. It keeps
// the fields of each fmt chunk of 16 bytes or more, and appends samples from each data chunk seen
// after it.
Wave ParseWave(const QByteArray &b)
{
    Wave w;
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE") {
        w.error = QStringLiteral("no RIFF/WAVE header");
        return w;
    }
    // The RIFF size field counts every byte after the first 8 (the "RIFF" tag and the size field
    // itself).
    if (U32(b, 4) != quint32(b.size() - 8)) {
        w.error = QStringLiteral("RIFF size %1, file %2").arg(U32(b, 4)).arg(b.size());
        return w;
    }
    bool haveFmt = false, haveData = false;
    int at = 12;
    // Each chunk needs at least its 8-byte header: a 4-byte id and a 32-bit body size.
    while (at + 8 <= b.size()) {
        const QByteArray id = b.mid(at, 4);
        const quint32 size = U32(b, at + 4);
        // The sum is done in qint64 so that a huge size field cannot overflow int before being
        // compared with the file length.
        if (at + 8 + qint64(size) > b.size()) {
            w.error = QStringLiteral("chunk %1 runs past the end").arg(QString::fromLatin1(id));
            return w;
        }
        // fmt body layout: the format tag at +8, channels at +10, sample rate at +12, byte rate at
        // +16, block align at +20 and bits per sample at +22.
        if (id == "fmt " && size >= 16) {
            w.format = U16(b, at + 8);
            w.channels = U16(b, at + 10);
            w.rate = U32(b, at + 12);
            w.byteRate = U32(b, at + 16);
            w.blockAlign = U16(b, at + 20);
            w.bits = U16(b, at + 22);
            haveFmt = true;
        } else if (id == "data") {
            // A zero blockAlign would make the modulo and the stepping loop undefined or endless.
            // A size that is not a multiple of it would read a partial frame.
            if (!haveFmt || w.bits != 16 || w.blockAlign == 0 || size % w.blockAlign != 0) {
                w.error = QStringLiteral("data before fmt or not whole frames");
                return w;
            }
            for (quint32 i = 0; i < size; i += w.blockAlign)
                w.samples.append(qFromLittleEndian<qint16>(b.constData() + at + 8 + i));
            haveData = true;
        }
        // Chunk bodies are padded to an even length. For example, a 5-byte body advances 8 + 5 + 1
        // = 14 bytes.
        at += 8 + int(size) + int(size & 1);
    }
    // Reaching the end without both chunks is still an error, even if every chunk header was well
    // formed.
    if (!haveFmt || !haveData)
        w.error = QStringLiteral("fmt or data chunk missing");
    return w;
}

// Sign changes per second within [from, to) seconds: a rough pitch.
double CrossingRate(const Wave &w, double from, double to)
{
    // Converts the seconds to sample indices in the first channel. The caller must keep to * rate
    // within samples.size().
    const int a = int(from * w.rate), z = int(to * w.rate);
    int crossings = 0;
    // A zero sample counts as non-negative, so only a change across zero counts as a crossing.
    for (int i = a + 1; i < z; ++i)
        if ((w.samples[i - 1] < 0) != (w.samples[i] < 0))
            ++crossings;
    // One full cycle has two crossings, so halving gives roughly Hz. For example, a 440 Hz tone
    // over 0.1 s has about 88 crossings, and 88 / 0.1 / 2 = 440.
    return crossings / (to - from) / 2.0;
}

// The two grounds the bitmaps are composed over: window and text buttons on kDark, the
// QVOL_CONTROLS frames on kPanel.
const QColor kDark(23, 23, 23);
const QColor kPanel(243, 243, 243);

// Every asset name the windows and the sound player ask for, bitmaps first.
QStringList AssetNames()
{
    // 4 roles × 2 states + 4 buttons + 10 control frames + 3 sounds = 25 names.
    // everyListedNameLoads checks that count.
    QStringList names;
    for (const char *n : {"CLOSE", "MINIMIZE", "LOGBTN", "STATBTN"})
        for (int i = 1; i <= 2; ++i)
            names << QStringLiteral("QVOL_%1_%2").arg(QLatin1String(n)).arg(i);
    for (int i = 1; i <= 4; ++i)
        names << QStringLiteral("QVOL_BUTTON_%1").arg(i);
    for (int i = 1; i <= 10; ++i)
        names << QStringLiteral("QVOL_CONTROLS_%1").arg(i);
    for (int i = 1; i <= 3; ++i)
        names << QStringLiteral("QVOL_SOUND_%1").arg(i);
    return names;
}

} // namespace

class TestAssets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bitmapFiles_data();
    void bitmapFiles();
    void twiceIsTheSamePictureSharper_data();
    void twiceIsTheSamePictureSharper();
    void ratioPicksTheBitmap_data();
    void ratioPicksTheBitmap();
    void everyListedNameLoads();
    void unknownNamesGiveNothing_data();
    void unknownNamesGiveNothing();
    void hoverIsBrighter_data();
    void hoverIsBrighter();
    void textButtonsFillTheVisiblePart();
    void switchFramesShowOnAndOff();
    void switchFramesAnimateGradually();
    void soundFiles_data();
    void soundFiles();
    void soundsAreDistinctAndMoveTheRightWay();
    void stateIcons();
    void installsDesktopEntryAndIcons();
};

void TestAssets::bitmapFiles_data()
{
    // Each bitmap gets one row at scale 1 and one at scale 2. The width and height columns are 1x
    // pixels, and the test multiplies them by scale.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("scale");
    auto add = [](const QString &name, int width, int height) {
        for (int scale : {1, 2})
            QTest::addRow("%s at %dx", qPrintable(name), scale) << name << width << height << scale;
    };
    for (const char *role : {"CLOSE", "MINIMIZE", "LOGBTN", "STATBTN"})
        for (int i = 1; i <= 2; ++i)
            add(QStringLiteral("QVOL_%1_%2").arg(QLatin1String(role)).arg(i), 40, 40);
    for (int i = 1; i <= 4; ++i)
        add(QStringLiteral("QVOL_BUTTON_%1").arg(i), 150, 60);
    for (int i = 1; i <= 10; ++i)
        add(QStringLiteral("QVOL_CONTROLS_%1").arg(i), 32, 32);
}

// Every bitmap exists at 1x and at exactly twice the width and height.
void TestAssets::bitmapFiles()
{
    QFETCH(QString, name);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, scale);

    // The one-argument LoadAsset must give exactly the scale-1 bytes.
    const QByteArray b = LoadAsset(name, scale);
    if (scale == 1)
        QCOMPARE(b, LoadAsset(name));
    // These are the expected pixel sizes of the file. For example, a 150 × 60 button is 300 × 120
    // at 2x.
    width *= scale;
    height *= scale;
    // 54 bytes is the 14-byte file header plus the smallest (40-byte) info header. A shorter file
    // cannot hold a bitmap.
    QVERIFY2(b.size() > 54, qPrintable(name + QStringLiteral(" missing or truncated")));
    QCOMPARE(b.left(2), QByteArray("BM"));
    QCOMPARE(qint64(U32(b, 2)), qint64(b.size())); // bfSize
    // The byte offset at which the pixel rows begin.
    const quint32 offBits = U32(b, 10);
    const quint32 headerSize = U32(b, 14);
    // 40, 108 and 124 are the sizes of BITMAPINFOHEADER, BITMAPV4HEADER and BITMAPV5HEADER.
    QVERIFY2(headerSize == 40 || headerSize == 108 || headerSize == 124, qPrintable(QString::number(headerSize)));
    QCOMPARE(S32(b, 18), width);
    // abs() accepts both bottom-up (positive) and top-down (negative) row order.
    QCOMPARE(std::abs(S32(b, 22)), height);
    QCOMPARE(U16(b, 26), quint16(1));  // planes
    QCOMPARE(U16(b, 28), quint16(32)); // bits per pixel
    // 0 is uncompressed BI_RGB and 3 is BI_BITFIELDS with channel masks. Both keep one 32-bit word
    // per pixel.
    const quint32 compression = U32(b, 30);
    QVERIFY(compression == 0 || compression == 3);
    // The pixel data must start after the file header and the info header.
    QVERIFY(offBits >= 14 + headerSize);
    // 32-bit rows are already 4-byte aligned, so there is no row padding and the file ends exactly
    // at the end of the pixels. For example, with a 124-byte header and offBits 138, a 40 × 40
    // bitmap ends at 138 + 6400 = 6538.
    QCOMPARE(qint64(offBits) + qint64(width) * height * 4, qint64(b.size()));

    QPixmap pm;
    // Qt's own BMP reader must accept the file and give the header's size.
    QVERIFY(pm.loadFromData(b, "BMP"));
    QCOMPARE(pm.size(), QSize(width, height));

    // The windows load bitmaps through the widget library: same picture,
    // covering the 1x size on a screen of that ratio.
    const QPixmap viaWidgets = qvol::ui::LoadBitmap(name, scale);
    // LoadBitmap keeps the full pixel size and tags it with the ratio, so the pixmap covers the 1x
    // size in device-independent units.
    QCOMPARE(viaWidgets.size(), QSize(width, height));
    QCOMPARE(viaWidgets.devicePixelRatio(), qreal(scale));
    QCOMPARE(viaWidgets.deviceIndependentSize(), QSizeF(width / scale, height / scale));
    QImage shown = viaWidgets.toImage().convertToFormat(QImage::Format_ARGB32);
    // The ratio is set to 1 to match the plainly loaded image, so that the comparison is of
    // pixels.
    shown.setDevicePixelRatio(1.0);
    QCOMPARE(shown, pm.toImage().convertToFormat(QImage::Format_ARGB32));
}

void TestAssets::twiceIsTheSamePictureSharper_data()
{
    // Same rows as bitmapFiles. The test skips the scale-1 rows, so each bitmap is checked once.
    bitmapFiles_data();
}

// The 2x drawing, brought down to 1x, is the 1x drawing; brought up, the 1x
// drawing loses what the 2x one has (its edges are softer).
void TestAssets::twiceIsTheSamePictureSharper()
{
    QFETCH(QString, name);
    QFETCH(int, scale);
    if (scale != 2)
        QSKIP("one row per bitmap");
    // Uses the same ground as the windows: the control frames on the light panel, the other
    // bitmaps on dark.
    const QColor background = name.startsWith(QLatin1String("QVOL_CONTROLS")) ? kPanel : kDark;
    const QImage one = Bitmap(name, background);
    QImage two;
    QVERIFY(two.loadFromData(LoadAsset(name, 2), "BMP"));
    two = Over(two, background);
    // The 2x drawing is smoothly scaled down to 1x and must be within 3.0 of the 1x drawing by the
    // Difference measure.
    const QImage down = two.scaled(one.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double off = Difference(down, one);
    QVERIFY2(off < 3.0, qPrintable(QStringLiteral("%1: 2x brought down differs by %2").arg(name).arg(off)));
    // The 1x drawing is scaled up, and the real 2x drawing must have over 15% more EdgeEnergy. For
    // example, an up-scaled energy of 100 needs the 2x drawing above 115.
    const QImage up = one.scaled(two.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY2(
        EdgeEnergy(two) > EdgeEnergy(up) * 1.15,
        qPrintable(QStringLiteral("%1: 2x %2, 1x brought up %3").arg(name).arg(EdgeEnergy(two)).arg(EdgeEnergy(up))));
}

void TestAssets::ratioPicksTheBitmap_data()
{
    // Any ratio above 1, including 3 where no 3x file exists, must pick the 2x bitmap. Ratio 1
    // picks the 1x bitmap.
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<qreal>("picked");
    QTest::newRow("1") << 1.0 << 1.0;
    QTest::newRow("1.25") << 1.25 << 2.0;
    QTest::newRow("1.5") << 1.5 << 2.0;
    QTest::newRow("2") << 2.0 << 2.0;
    QTest::newRow("3") << 3.0 << 2.0;
}

void TestAssets::ratioPicksTheBitmap()
{
    QFETCH(qreal, dpr);
    QFETCH(qreal, picked);
    const QPixmap pm = qvol::ui::LoadBitmap(QStringLiteral("QVOL_CLOSE_1"), dpr);
    QCOMPARE(pm.devicePixelRatio(), picked);
    // Whichever file is picked, the logical size stays 40 × 40.
    QCOMPARE(pm.deviceIndependentSize(), QSizeF(40, 40));
    // The asset itself stays the 1x file, whatever the screen.
    QImage img;
    QVERIFY(img.loadFromData(LoadAsset(QStringLiteral("QVOL_CLOSE_1")), "BMP"));
    QCOMPARE(img.size(), QSize(40, 40));
}

void TestAssets::everyListedNameLoads()
{
    const QStringList names = AssetNames();
    // 8 window-button states, 4 text-button states, 10 switch frames and 3 sounds.
    QCOMPARE(names.size(), 8 + 4 + 10 + 3);
    // Building a set drops duplicates, so equal sizes mean no name is listed twice.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
    for (const QString &name : names)
        QVERIFY2(!LoadAsset(name).isEmpty(), qPrintable(name));
    // Read anew on every call: callers may change what they get.
    // Only bitmaps are drawn at 2x, and only at 2x.
    for (const QString &name : names) {
        QCOMPARE(LoadAsset(name, 1), LoadAsset(name));
        // A 2x version must exist for every bitmap and for no sound.
        QCOMPARE(LoadAsset(name, 2).isEmpty(), name.startsWith(QLatin1String("QVOL_SOUND")));
        // 0, 3 and -1 are not supported scales and must give empty data, not a fallback to 1x.
        for (int scale : {0, 3, -1})
            QVERIFY(LoadAsset(name, scale).isEmpty());
    }
    QByteArray first = LoadAsset(QStringLiteral("QVOL_CLOSE_1"));
    // Writing into the returned array changes only that copy. The next load must still begin with
    // the BMP signature.
    first[0] = 'X';
    QVERIFY(LoadAsset(QStringLiteral("QVOL_CLOSE_1")).startsWith("BM"));
}

void TestAssets::unknownNamesGiveNothing_data()
{
    // Each name sits close to a valid one: frame numbers just outside 1..10, another case, a file
    // extension, an icon name, and relative paths.
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("unknown role") << QStringLiteral("QVOL_NOPE_1");
    QTest::newRow("frame out of range") << QStringLiteral("QVOL_CONTROLS_11");
    QTest::newRow("frame zero") << QStringLiteral("QVOL_CONTROLS_0");
    QTest::newRow("with extension") << QStringLiteral("QVOL_CLOSE_1.bmp");
    QTest::newRow("lower case") << QStringLiteral("qvol_close_1");
    QTest::newRow("icon name") << QStringLiteral("icon-connected");
    QTest::newRow("path") << QStringLiteral("icons/16/icon-connected");
    QTest::newRow("parent path") << QStringLiteral("../assets/QVOL_CLOSE_1");
}

void TestAssets::unknownNamesGiveNothing()
{
    QFETCH(QString, name);
    // Both the raw loader and the widget loader, at 1x and 2x, must refuse every such name.
    QVERIFY(LoadAsset(name).isEmpty());
    QVERIFY(LoadAsset(name, 2).isEmpty());
    QVERIFY(qvol::ui::LoadBitmap(name).isNull());
    QVERIFY(qvol::ui::LoadBitmap(name, 2.0).isNull());
}

void TestAssets::hoverIsBrighter_data()
{
    QTest::addColumn<QString>("normal");
    QTest::addColumn<QString>("hover");
    QTest::addColumn<QRect>("visible");
    QTest::addColumn<QColor>("background");
    // Window buttons are measured over their whole 40 × 40. Text buttons are measured only over
    // the 145 × 49 the control shows.
    const QRect windowButton(0, 0, 40, 40), textButton(0, 0, 145, 49);
    for (const char *role : {"CLOSE", "MINIMIZE", "LOGBTN", "STATBTN"})
        QTest::newRow(role) << QStringLiteral("QVOL_%1_1").arg(QLatin1String(role))
                            << QStringLiteral("QVOL_%1_2").arg(QLatin1String(role)) << windowButton << kDark;
    // Text buttons are checked over both grounds and window buttons only over dark. The row name
    // gets the ground as a suffix.
    for (QColor bg : {kDark, kPanel}) {
        const QByteArray on = bg == kDark ? "dark" : "panel";
        QTest::newRow(("primary on " + on).constData())
            << QStringLiteral("QVOL_BUTTON_1") << QStringLiteral("QVOL_BUTTON_2") << textButton << bg;
        QTest::newRow(("secondary on " + on).constData())
            << QStringLiteral("QVOL_BUTTON_3") << QStringLiteral("QVOL_BUTTON_4") << textButton << bg;
    }
}

void TestAssets::hoverIsBrighter()
{
    QFETCH(QString, normal);
    QFETCH(QString, hover);
    QFETCH(QRect, visible);
    QFETCH(QColor, background);
    const QImage a = Bitmap(normal, background), b = Bitmap(hover, background);
    QVERIFY(!a.isNull() && !b.isNull());
    const double la = MeanLuma(a, visible), lb = MeanLuma(b, visible);
    // The hover state must be more than 10 luma levels (out of 255) brighter. For example, 80
    // against 91 passes, and 80 against 90 fails.
    QVERIFY2(lb > la + 10, qPrintable(QStringLiteral("normal %1, hover %2").arg(la).arg(lb)));
}

void TestAssets::textButtonsFillTheVisiblePart()
{
    // The control shows the top-left 145 x 49: the face must cover it edge to
    // edge (rounded corners aside), and be one plain colour family, since the
    // windows draw the caption over it.
    for (int i = 1; i <= 4; ++i) {
        QImage img;
        QVERIFY(img.loadFromData(LoadAsset(QStringLiteral("QVOL_BUTTON_%1").arg(i)), "BMP"));
        // Points just inside the left, right, top and bottom edges and at the centre of 145 × 49.
        // Alpha is read from the raw image before any composing.
        for (QPoint p : {QPoint(3, 24), QPoint(141, 24), QPoint(72, 1), QPoint(72, 47), QPoint(72, 24)})
            QVERIFY2(qAlpha(img.pixel(p)) == 255,
                     qPrintable(QStringLiteral("button %1 at %2,%3").arg(i).arg(p.x()).arg(p.y())));
        // Nothing is drawn outside the visible part.
        for (QPoint p : {QPoint(147, 10), QPoint(10, 55), QPoint(149, 59)})
            QCOMPARE(qAlpha(img.pixel(p)), 0);
    }
    // The centre colour is read after composing over dark, as the windows show it.
    const QRgb primary = Bitmap(QStringLiteral("QVOL_BUTTON_1"), kDark).pixel(72, 24);
    QVERIFY(IsOrange(primary));
    const QRgb secondary = Bitmap(QStringLiteral("QVOL_BUTTON_3"), kDark).pixel(72, 24);
    QVERIFY(std::abs(qRed(secondary) - qBlue(secondary)) < 12); // neutral grey
}

void TestAssets::switchFramesShowOnAndOff()
{
    // Frame 1 is the "on" state and frame 6 the "off" state of the 32 × 32 switch.
    const QImage on = Bitmap(QStringLiteral("QVOL_CONTROLS_1"), kPanel);
    const QImage off = Bitmap(QStringLiteral("QVOL_CONTROLS_6"), kPanel);
    QVERIFY(!on.isNull() && !off.isNull());

    // Counts the pixels that the colour test accepts. The plain functions IsOrange and IsBlue are
    // passed as function pointers.
    auto count = [](const QImage &img, bool (*pred)(QRgb)) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += pred(img.pixel(x, y)) ? 1 : 0;
        return n;
    };
    // On: an orange ring closed all round, a blue bar taller than wide.
    QVERIFY(count(on, IsOrange) > 120);
    // The ring is sampled 3 pixels inside the left, right, top and bottom edges at the midlines.
    for (QPoint p : {QPoint(3, 16), QPoint(28, 16), QPoint(16, 3), QPoint(16, 28)})
        QVERIFY2(IsOrange(on.pixel(p)), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    // Blue is found 6 pixels above and below the centre but not 5 pixels to either side, so the
    // bar is taller than it is wide.
    QVERIFY(IsBlue(on.pixel(16, 10)) && IsBlue(on.pixel(16, 22)));
    QVERIFY(!IsBlue(on.pixel(11, 16)) && !IsBlue(on.pixel(21, 16)));
    // Off: no orange at all; a grey ring open at the left and right; a blue
    // circle as wide as it is tall.
    QCOMPARE(count(off, IsOrange), 0);
    for (QPoint p : {QPoint(3, 16), QPoint(28, 16)})
        QCOMPARE(off.pixel(p), kPanel.rgb());
    const QRgb top = off.pixel(16, 3);
    // The top of the ring is a grey (red close to blue) darker than the panel's 243.
    QVERIFY(qRed(top) < 200 && std::abs(qRed(top) - qBlue(top)) < 12);
    // Blue 4 pixels from the centre both ways and none 7 pixels above, so it is a round blob of
    // about that radius.
    QVERIFY(IsBlue(off.pixel(12, 16)) && IsBlue(off.pixel(20, 16)) && IsBlue(off.pixel(16, 12)));
    QVERIFY(!IsBlue(off.pixel(16, 9)));
}

void TestAssets::switchFramesAnimateGradually()
{
    QList<QImage> frames; // frames[n] is frame n
    // An empty image at index 0 lets frames[n] match the 1-based asset number.
    frames << QImage();
    for (int n = 1; n <= 10; ++n) {
        frames << Bitmap(QStringLiteral("QVOL_CONTROLS_%1").arg(n), kPanel);
        QVERIFY(!frames.last().isNull());
    }
    // The whole on-to-off change. Each later step is measured against it.
    const double span = Difference(frames[1], frames[6]);
    QVERIFY2(span > 8, qPrintable(QString::number(span)));
    // On towards off: every frame further from "on" and closer to "off".
    for (int n = 1; n < 6; ++n) {
        QVERIFY2(Difference(frames[1], frames[n + 1]) > Difference(frames[1], frames[n]),
                 qPrintable(QString::number(n)));
        QVERIFY2(Difference(frames[6], frames[n + 1]) < Difference(frames[6], frames[n]),
                 qPrintable(QString::number(n)));
    }
    // Off back to on through 7..10, then 1 again.
    for (int n = 6; n <= 10; ++n) {
        // After frame 10 the cycle wraps to frame 1. For n = 10 this compares frame 1 with itself,
        // which must be closer than frame 10.
        const int next = n == 10 ? 1 : n + 1;
        QVERIFY2(Difference(frames[1], frames[next]) < Difference(frames[1], frames[n]),
                 qPrintable(QString::number(n)));
    }
    // No step jumps: each is a small part of the whole change, and every
    // frame differs from the one before.
    const int cycle[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1};
    for (int i = 0; i + 1 < int(std::size(cycle)); ++i) {
        const double step = Difference(frames[cycle[i]], frames[cycle[i + 1]]);
        // Each step must be visible (above 0.3) and less than half the span. For example, a span
        // of 20 caps a step at 10.
        QVERIFY2(step > 0.3 && step < span * 0.5,
                 qPrintable(QStringLiteral("%1 -> %2: %3 of %4").arg(cycle[i]).arg(cycle[i + 1]).arg(step).arg(span)));
    }
}

void TestAssets::soundFiles_data()
{
    QTest::addColumn<QString>("name");
    // One row per sound, named after its asset.
    for (int i = 1; i <= 3; ++i)
        QTest::newRow(qPrintable(QStringLiteral("QVOL_SOUND_%1").arg(i))) << QStringLiteral("QVOL_SOUND_%1").arg(i);
}

void TestAssets::soundFiles()
{
    QFETCH(QString, name);
    // A parse error fails the test with the parser's message.
    const Wave w = ParseWave(LoadAsset(name));
    QVERIFY2(w.error.isEmpty(), qPrintable(w.error));
    QCOMPARE(w.format, quint16(1)); // PCM
    QVERIFY(w.channels == 1 || w.channels == 2);
    QCOMPARE(w.bits, quint16(16));
    // One frame holds two bytes per channel: 2 for mono, 4 for stereo.
    QCOMPARE(w.blockAlign, quint16(w.channels * 2));
    // For example, 44100 Hz mono gives 44100 × 2 = 88200 bytes per second.
    QCOMPARE(w.byteRate, w.rate * w.blockAlign);
    QVERIFY(w.rate >= 8000 && w.rate <= 96000);

    // Duration comes from the frame count, since samples keeps only the first channel.
    const double seconds = double(w.samples.size()) / w.rate;
    QVERIFY2(seconds > 0.2 && seconds < 1.0, qPrintable(QString::number(seconds)));

    int peak = 0;
    for (qint16 s : w.samples)
        peak = std::max(peak, std::abs(int(s)));
    // The peak must exceed a tenth of full scale (32767 / 10 = 3276 in integer division).
    QVERIFY2(peak > 32767 / 10, qPrintable(QString::number(peak))); // audible
    // No sample may reach full scale. abs() turns -32768 into 32768, so that value also fails.
    QVERIFY2(peak < 32767, "clipped");
    // Fades: the sound starts and ends at (near) silence, no click.
    const int edge = int(w.rate * 0.002);
    for (int i = 0; i < edge; ++i) {
        // The start may rise to a quarter of the peak. The end must stay under a twentieth.
        QVERIFY(std::abs(w.samples[i]) < peak / 4);
        QVERIFY(std::abs(w.samples[w.samples.size() - 1 - i]) < peak / 20);
    }
    // The very first and very last samples must be within 64 of zero.
    QVERIFY(std::abs(w.samples.first()) < 64 && std::abs(w.samples.last()) < 64);
}

void TestAssets::soundsAreDistinctAndMoveTheRightWay()
{
    const QByteArray s1 = LoadAsset(QStringLiteral("QVOL_SOUND_1"));
    const QByteArray s2 = LoadAsset(QStringLiteral("QVOL_SOUND_2"));
    const QByteArray s3 = LoadAsset(QStringLiteral("QVOL_SOUND_3"));
    // All three sounds must differ byte for byte. Only sounds 1 and 2 are checked for pitch below.
    QVERIFY(s1 != s2 && s2 != s3 && s1 != s3);

    // Established rises, lost falls: compare the pitch near the start with
    // the pitch past the middle.
    auto pitches = [](const QByteArray &b) {
        const Wave w = ParseWave(b);
        const double len = double(w.samples.size()) / w.rate;
        // Pitch over 5–15% of the length against 50–65%, both as zero-crossing rates.
        return qMakePair(CrossingRate(w, len * 0.05, len * 0.15), CrossingRate(w, len * 0.50, len * 0.65));
    };
    const auto rising = pitches(s1), falling = pitches(s2);
    // Sound 1 must rise by more than a factor of 1.2 (for example, 500 Hz to above 600). Sound 2
    // must fall by the same factor.
    QVERIFY2(rising.second > rising.first * 1.2,
             qPrintable(QStringLiteral("%1 -> %2").arg(rising.first).arg(rising.second)));
    QVERIFY2(falling.second < falling.first / 1.2,
             qPrintable(QStringLiteral("%1 -> %2").arg(falling.first).arg(falling.second)));
}

void TestAssets::stateIcons()
{
    // This order fixes the means16 indices used below: 0 Connected, 1 Disconnected, 2 DnsError.
    const StateIcon kinds[] = {StateIcon::Connected, StateIcon::Disconnected, StateIcon::DnsError};
    const QList<int> sizes = StateIconSizes();
    // These sizes must be among the offered ones. Others are allowed.
    QVERIFY(sizes.contains(16) && sizes.contains(22) && sizes.contains(24) && sizes.contains(256));

    QList<QColor> means16;
    QSet<QString> paths;
    for (StateIcon kind : kinds) {
        const QString path = StateIconPath(kind);
        // Each kind must have its own single-icon path.
        QVERIFY(!paths.contains(path));
        paths.insert(path);
        QImage single(path);
        QVERIFY2(!single.isNull(), qPrintable(path));
        // The single icon is always 64 × 64, separate from the per-size set.
        QCOMPARE(single.size(), QSize(64, 64));

        const QStringList files = StateIconPaths(kind);
        // StateIconPaths must run parallel to StateIconSizes: files[i] is the sizes[i] square.
        QCOMPARE(files.size(), sizes.size());
        QIcon icon;
        for (int i = 0; i < files.size(); ++i) {
            QImage img(files[i]);
            QVERIFY2(!img.isNull(), qPrintable(files[i]));
            QCOMPARE(img.size(), QSize(sizes[i], sizes[i]));
            QVERIFY(img.hasAlphaChannel());
            // The top-left corner must be fully transparent, outside the round mark.
            QCOMPARE(qAlpha(img.pixel(0, 0)), 0); // round, on a clear ground
            icon.addFile(files[i], QSize(sizes[i], sizes[i]));
        }
        // Each file must add a distinct size to the icon, so no two files share a size.
        QCOMPARE(icon.availableSizes().size(), sizes.size());
        // The icon is asked for 16 × 16, so the colour measured is the one a 16-pixel tray or menu
        // would show.
        const QImage small = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(small.size(), QSize(16, 16));
        double r = 0, g = 0, b = 0, n = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const QRgb c = small.pixel(x, y);
                // Only near-opaque pixels count toward the mean, so edge antialiasing does not
                // pull it toward the ground.
                if (qAlpha(c) < 200)
                    continue;
                r += qRed(c), g += qGreen(c), b += qBlue(c), n += 1;
            }
        // More than 120 of the 256 pixels must be near-opaque.
        QVERIFY(n > 120); // the mark fills most of the 16-pixel square
        means16 << QColor(int(r / n), int(g / n), int(b / n));
    }
    // Told apart at a glance at 16 pixels: blue, red, orange.
    QVERIFY(means16[0].blue() > means16[0].red() + 40);
    QVERIFY(means16[1].red() > means16[1].green() + 60 && means16[1].red() > means16[1].blue() + 60);
    // The DnsError mean needs more green than the Disconnected mean, which separates orange from
    // red.
    QVERIFY(means16[2].red() > means16[2].blue() + 80 && means16[2].green() > means16[1].green() + 25);
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            const QColor a = means16[i], c = means16[j];
            // Manhattan distance in RGB. For example, (40, 90, 200) and (200, 50, 50) are 160 + 40
            // + 150 = 350 apart.
            const int distance =
                std::abs(a.red() - c.red()) + std::abs(a.green() - c.green()) + std::abs(a.blue() - c.blue());
            QVERIFY2(distance > 60, qPrintable(QStringLiteral("icons %1 and %2: %3").arg(i).arg(j).arg(distance)));
        }
}

void TestAssets::installsDesktopEntryAndIcons()
{
    const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    if (cmake.isEmpty())
        QSKIP("cmake is not on PATH");
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    QProcess install;
    // Installs only the "desktop" install component of the build tree into a throw-away prefix, so
    // nothing touches the real system.
    install.start(cmake, {QStringLiteral("--install"), qvol::test::BinaryDir(), QStringLiteral("--component"),
                          QStringLiteral("desktop"), QStringLiteral("--prefix"), prefix.path()});
    // Waits up to 60 s for the install. The error output of cmake becomes the failure message.
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());

    const QString share = prefix.path() + QStringLiteral("/share");
    const QString desktop = share + QStringLiteral("/applications/quorvane-ostrelink.desktop");
    QFile f(desktop);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(desktop));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
    QMap<QString, QString> entry;
    for (const QString &line : lines) {
        // eq > 0 skips lines with no '=' or a leading '=', such as the group header. A repeated
        // key keeps its last value, since QMap::insert replaces.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            entry.insert(line.left(eq), line.mid(eq + 1));
    }
    QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    QCOMPARE(entry.value(QStringLiteral("Name")), QStringLiteral("Quorvane Ostrelink"));
    // Only the presence of the Russian name and comment is checked, not their text.
    QVERIFY(!entry.value(QStringLiteral("Name[ru]")).isEmpty());
    QVERIFY(!entry.value(QStringLiteral("Comment[ru]")).isEmpty());
    QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("quorvane-ostrelink"));
    QCOMPARE(entry.value(QStringLiteral("Icon")), QStringLiteral("quorvane-ostrelink"));
    QCOMPARE(entry.value(QStringLiteral("Terminal")), QStringLiteral("false"));
    QCOMPARE(entry.value(QStringLiteral("Categories")), QStringLiteral("Network;Monitor;Qt;"));

    for (int size : StateIconSizes()) {
        // Each size goes into the hicolor theme's size folder.
        const QString png = share + QStringLiteral("/icons/hicolor/%1x%1/apps/quorvane-ostrelink.png").arg(size);
        QImage img(png);
        QVERIFY2(!img.isNull(), qPrintable(png));
        QCOMPARE(img.size(), QSize(size, size));
        // The program icon is the connected icon.
        QCOMPARE(img.convertToFormat(QImage::Format_ARGB32),
                 QImage(StateIconPaths(StateIcon::Connected)[StateIconSizes().indexOf(size)])
                     .convertToFormat(QImage::Format_ARGB32));
    }

    // Validation needs an external tool, so the test is skipped when that tool is missing.
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validate.isEmpty())
        QSKIP("desktop-file-validate is not installed; contents checked above");
    QProcess check;
    check.start(validate, {desktop});
    QVERIFY(check.waitForFinished(30000));
    const QByteArray out = check.readAllStandardOutput() + check.readAllStandardError();
    // The validator must exit with 0 and print nothing, so warnings fail the test too.
    QVERIFY2(check.exitCode() == 0 && out.trimmed().isEmpty(), out.constData());
}

QTEST_MAIN(TestAssets)
#include "tst_assets.moc"
