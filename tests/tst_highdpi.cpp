// The windows on screens of more than one device pixel to a pixel: every
// picture they draw and every bitmap they load is made for the screen's
// ratio (sharper than the 1x picture scaled up), and made again when a
// window moves to a screen of another ratio.
//
// The offscreen platform gets three screens side by side: "one" (ratio 1,
// the primary), "two" (ratio 2) and "three" (ratio 1.5).

#include "TestSupport.h"
#include "tests/ImageMeasures.h"

#include "platform/ui/Artwork.h"
#include "platform/ui/Widgets.h"
#include "settings/ui/Unit4.h"
#include "settings/ui/Unit5.h"
#include "settings/ui/Unit8.h"
#include "shell/ui/Unit1.h"
#include "traffic/AdapterChoice.h"
#include "traffic/ui/Unit3.h"
#include "viewer/ui/Unit6.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <memory>

using namespace qvol;
using qvol::test::Difference;
using qvol::test::EdgeEnergy;
using namespace qvol::ui;

namespace {

QScreen *ScreenOfRatio(qreal dpr)
{
    for (QScreen *s : QGuiApplication::screens())
        if (s->devicePixelRatio() == dpr)
            return s;
    return nullptr;
}

// Puts a window on a screen and waits until its controls are painted there.
void PutOn(QWidget *window, QScreen *screen)
{
    window->move(screen->geometry().topLeft() + QPoint(20, 20));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    if (window->windowHandle()->screen() != screen)
        window->windowHandle()->setScreen(screen);
    QTRY_COMPARE(window->devicePixelRatioF(), screen->devicePixelRatio());
    window->repaint();
}

QImage Flat(const QPixmap &pm)
{
    return pm.toImage().convertToFormat(QImage::Format_RGB32);
}

// What the screen showed before the pictures followed its ratio: the 1x
// picture in a label of the same size on the same screen.
QImage AsOneX(const QPixmap &oneX, QWidget *window, const QRect &place)
{
    QLabel label(window);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.setGeometry(place);
    label.setPixmap(oneX);
    label.show();
    return Flat(label.grab());
}

const char kTitle[] = "Quorvane Ostrelink";

} // namespace

class TestHighDpi : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<test::ScopedUserDirs> dirs;

private Q_SLOTS:
    void init() { dirs = std::make_unique<test::ScopedUserDirs>(); }
    void cleanup() { dirs.reset(); }

    void screens()
    {
        QVERIFY(ScreenOfRatio(1.0));
        QVERIFY(ScreenOfRatio(2.0));
        QVERIFY(ScreenOfRatio(1.5));
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
    }

    void sharperThanOneXScaledUp_data()
    {
        using Draw = std::function<QPixmap(QSize)>;
        QTest::addColumn<QString>("control");
        QTest::addColumn<Draw>("oneX");
        QTest::newRow("header (title strip)")
            << QStringLiteral("Image1")
            << Draw([](QSize s) { return HeaderPicture(s, 1.0, QString::fromUtf8(kTitle)); });
        QTest::newRow("banner") << QStringLiteral("Image4") << Draw([](QSize s) { return BannerPicture(s, 1.0); });
        QTest::newRow("minimise") << QStringLiteral("Image3")
                                  << Draw([](QSize) { return LoadBitmap(QStringLiteral("QVOL_MINIMIZE_1")); });
        QTest::newRow("close") << QStringLiteral("Image2")
                               << Draw([](QSize) { return LoadBitmap(QStringLiteral("QVOL_CLOSE_1")); });
        QTest::newRow("event log button")
            << QStringLiteral("LogBtn") << Draw([](QSize) { return LoadBitmap(QStringLiteral("QVOL_LOGBTN_1")); });
    }
    void sharperThanOneXScaledUp()
    {
        using Draw = std::function<QPixmap(QSize)>;
        QFETCH(QString, control);
        QFETCH(Draw, oneX);
        TForm1 form;
        PutOn(&form, ScreenOfRatio(2.0));
        auto *image = test::Control<TImage>(&form, qPrintable(control));
        QCOMPARE(image->pixmap().devicePixelRatio(), 2.0);
        QCOMPARE(image->pixmap().size(), image->size() * 2);

        const QImage now = Flat(image->grab());
        QCOMPARE(now.size(), image->size() * 2);
        const QImage before = AsOneX(oneX(image->size()), &form, image->geometry());
        QCOMPARE(before.size(), now.size());
        // The same picture ...
        const QImage down = now.scaled(image->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage reference = Flat(oneX(image->size())).copy(QRect(QPoint(0, 0), image->size()));
        const double off = Difference(down, reference);
        QVERIFY2(off < 6.0, qPrintable(QStringLiteral("2x brought down differs from 1x by %1").arg(off)));
        // ... with steeper edges.
        const double edgesNow = EdgeEnergy(now), edgesBefore = EdgeEnergy(before);
        qDebug("edges: 2x %.1f, 1x scaled up %.1f", edgesNow, edgesBefore);
        QVERIFY2(edgesNow > edgesBefore * 1.8,
                 qPrintable(QStringLiteral("edges: 2x %1, 1x scaled up %2").arg(edgesNow).arg(edgesBefore)));
    }

    // Every picture of every window, drawn or loaded, has the screen's ratio.
    void everyPictureAtTheScreensRatio()
    {
        AdapterChoice adapters; // outlives the settings dialog
        adapters.Enumerate();
        std::vector<std::unique_ptr<QWidget>> windows;
        windows.emplace_back(std::make_unique<TForm1>());
        windows.emplace_back(std::make_unique<TForm3>());
        windows.emplace_back(std::make_unique<TForm4>(adapters));
        windows.emplace_back(std::make_unique<TForm5>());
        windows.emplace_back(std::make_unique<TForm6>());
        windows.emplace_back(std::make_unique<TForm8>());
        for (const auto &w : windows) {
            PutOn(w.get(), ScreenOfRatio(2.0));
            int pictures = 0;
            for (QLabel *label : w->findChildren<QLabel *>()) {
                if (!label->isVisible() || label->pixmap().isNull())
                    continue;
                ++pictures;
                const QString where = w->objectName() + QLatin1Char('.') + label->objectName();
                QVERIFY2(label->pixmap().devicePixelRatio() == 2.0, qPrintable(where));
            }
            QVERIFY2(pictures > 0, qPrintable(w->objectName()));
            w->hide();
        }
    }

    // A window moved to a screen of another ratio draws its pictures anew
    // for it, both ways; the bitmaps (the hover ones too) are the 2x ones on
    // any screen above ratio 1.
    void movingToAnotherScreenRedraws()
    {
        TForm1 form;
        auto *header = test::Control<TImage>(&form, "Image1");
        auto *close = test::Control<TImage>(&form, "Image2");
        for (qreal dpr : {1.0, 2.0, 1.5, 1.0}) {
            const qreal bitmap = dpr > 1.0 ? 2.0 : 1.0;
            PutOn(&form, ScreenOfRatio(dpr));
            QTRY_COMPARE(header->pixmap().devicePixelRatio(), dpr);
            QCOMPARE(header->pixmap().size(), header->size() * dpr);
            QTRY_COMPARE(close->pixmap().devicePixelRatio(), bitmap);
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(close, &enter);
            QCOMPARE(close->bitmapName(), QStringLiteral("QVOL_CLOSE_2"));
            QCOMPARE(close->pixmap().devicePixelRatio(), bitmap);
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(close, &leave);
            QCOMPARE(close->bitmapName(), QStringLiteral("QVOL_CLOSE_1"));
        }
    }
};

int main(int argc, char **argv)
{
    // Three screens: the primary at ratio 1, then ratios 2 and 1.5.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile f(config);
    if (!dir.isValid() || !f.open(QIODevice::WriteOnly))
        qFatal("cannot write the screen configuration");
    f.write(R"({"screens": [
        {"name": "one", "x": 0, "y": 0, "width": 1200, "height": 900, "logicalDpi": 96, "dpr": 1.0},
        {"name": "two", "x": 1200, "y": 0, "width": 1200, "height": 900, "logicalDpi": 96, "dpr": 2.0},
        {"name": "three", "x": 2400, "y": 0, "width": 1200, "height": 900, "logicalDpi": 96, "dpr": 1.5}]})");
    f.close();
    qputenv("QT_QPA_PLATFORM", QFile::encodeName(QStringLiteral("offscreen:configfile=") + config));
    test::ScopedUserDirs dirs;
    QApplication app(argc, argv);
    TestHighDpi tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_highdpi.moc"
