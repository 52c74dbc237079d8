// The building blocks of the program's borderless dark windows: picture and
// text controls with the mouse events the forms bind, filled shapes, focus
// frames, the title drag and the embedded bitmaps.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QIODevice;

namespace qvol::ui {

// A colour stored as 0x00BBGGRR.
QColor VclColor(quint32 bgr);

namespace colors {
inline constexpr quint32 kBackground = 0x171717;
inline constexpr quint32 kText = 0xF3F3F3;
inline constexpr quint32 kEdge = 0x7C7C7C;
inline constexpr quint32 kOrangeBar = 0x0978E8;
inline constexpr quint32 kPanel = 0xF3F3F3;
inline constexpr quint32 kPanelText = 0x202020; // the text on the light panel
inline constexpr quint32 kFocusOn = 0x0079F2;
inline constexpr quint32 kFocusOff = 0xD68038;
inline constexpr quint32 kLinkHover = 0xD6903B;
} // namespace colors

// An embedded bitmap, loaded anew on every call (nothing is cached), for a
// screen of `dpr` device pixels to a pixel: where dpr is above 1 the bitmap
// drawn at 2x (device pixel ratio 2, so it covers the same pixels), else the
// 1x one.
QPixmap LoadBitmap(const QString &name, qreal dpr = 1.0);

// An empty picture of `size` pixels for a screen of `dpr` device pixels to a
// pixel: size * dpr device pixels with that device pixel ratio, so a
// painter on it draws in pixels and every line is as sharp as the screen.
QPixmap ScreenPixmap(QSize size, qreal dpr);

// Decodes an image of one of Qt's own formats (PNG, BMP) by that format
// alone. Qt otherwise loads every image format plug-in (and the libraries
// behind them) to ask each whether it reads the format.
QPixmap ReadImage(QIODevice *device, const char *format);
QPixmap ReadImageFile(const QString &path, const char *format);

// The user interface font ("Segoe UI" where installed) at a pixel size.
QFont UiFont(int pixelSize, bool bold = false);

// A label or picture with the mouse events of the window designs. Text is
// always plain: outside text never becomes rich text.
class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(QWidget *parent, const QString &objectName, const QString &text = QString());
    // Gives the control the picture that draw makes for its size and its
    // screen's device pixel ratio each time it comes on the screen, and again
    // when the window moves to a screen of another ratio or the ratio
    // changes; drops the picture while it is hidden (with its window or
    // alone): windows hidden most of the time so hold no pictures while they
    // are hidden.
    using Drawing = std::function<QPixmap(QSize size, qreal dpr)>;
    void DrawWhileShown(Drawing draw);
    // Shows an embedded bitmap in the control, decoded while the control is
    // shown (DrawWhileShown) at the screen's ratio, and remembers its name.
    void LoadBitmap(const QString &name);
    QString bitmapName() const { return m_bitmapName; }
    // Swaps between two bitmaps on mouse enter and leave.
    void SetHoverBitmaps(const QString &normal, const QString &hover);
    void SetFontColor(quint32 bgr);

Q_SIGNALS:
    void clicked(); // a completed left click
    void mouseDown(Qt::MouseButton button, QPoint globalPos);
    void mouseEnter();
    void mouseLeave(); // also when hidden while the pointer is inside

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    void Redraw();

    QString m_bitmapName;
    Drawing m_draw;         // the picture while shown
    qreal m_drawnDpr = 0.0; // the ratio the picture was drawn for
    bool m_pressedInside = false;
    bool m_pointerInside = false; // entered and not yet left
};

using TImage = TLabel;

// A filled rectangle without outline (state stripes, focus frames, bars).
class TShape : public QWidget {
    Q_OBJECT
public:
    TShape(QWidget *parent, const QString &objectName, quint32 bgr);
    void SetColor(quint32 bgr);
    quint32 color() const { return m_bgr; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    quint32 m_bgr;
};

// Turns the frame orange while the control has the focus, blue otherwise.
void AttachFocusFrame(QWidget *control, TShape *frame, quint32 on = colors::kFocusOn, quint32 off = colors::kFocusOff);

// Moves the window with the mouse through the window system's own move
// (the left-button press on a title or header).
void StartTitleDrag(QWidget *anyChild);

// Places a window in the middle of its screen.
void CenterOnDesktop(QWidget *window);

// Base of the borderless secondary windows: fixed client size, dark
// background, 2-pixel grey edges, centred on the desktop.
class TDarkForm : public QWidget {
    Q_OBJECT
public:
    TDarkForm(const QString &objectName, const QString &caption, QSize client, QWidget *parent = nullptr);
    // The top edge of the 60-pixel button row above the bottom border.
    int ButtonRowTop() const { return height() - 2 - 60; }

protected:
    void paintEvent(QPaintEvent *) override;
    // A window that goes away gives back the memory its contents freed.
    void hideEvent(QHideEvent *) override;
};

// The title strip of a secondary window: the title text across the top
// (a left-button press on it drags the window), the 40x40 close image at the
// top right (hover bitmaps "QVOL_CLOSE_1"/"QVOL_CLOSE_2"; a click hides the
// window) and the orange bar under the strip.
struct TitleStrip {
    TLabel *title = nullptr;
    TImage *close = nullptr;
    TShape *bar = nullptr;
};
TitleStrip MakeTitleStrip(TDarkForm *form, const QString &titleName, const QString &title, const QString &closeName);

// The light content panel "Panel1" between the title strip and the button
// row (TDarkForm::ButtonRowTop), its text dark (colors::kPanelText), and the
// orange bar above the button row.
TShape *MakeContentPanel(TDarkForm *form);

// A text button of the button row: the label drawn over its picture at
// `place`, the picture swapped to `hover` while the pointer is on the label.
void MakePictureButton(QWidget *form, const QRect &place, TImage *&image, const QString &imageName, TLabel *&button,
                       const QString &buttonName, const QString &text, const QString &normal, const QString &hover);

} // namespace qvol::ui
