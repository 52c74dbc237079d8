#include "settings/ui/Unit5.h"

#include "BuildSettings.h"
#include "platform/ui/Artwork.h"
#include "platform/ui/Desktop.h"

#include <QHeaderView>

using namespace qvol::ui;

namespace {
constexpr quint32 kTitleGrey = 0xC8C8C8;
constexpr quint32 kLinkBlue = 0xE8A050;
constexpr quint32 kDimText = 0xA0A0A0;
} // namespace

TForm5::TForm5(QWidget *parent) : TDarkForm(QStringLiteral("Form5"), tr("О Программе"), QSize(502, 377), parent)
{
    Image1 = new TImage(this, QStringLiteral("Image1"));
    Image1->setGeometry(24, 32, 33, 33);
    Image1->DrawWhileShown([](QSize size, qreal dpr) { return ProgramIconPicture(size.width(), dpr); });

    Label1 = new TLabel(this, QStringLiteral("Label1"), QStringLiteral("Quorvane Ostrelink"));
    Label1->setGeometry(70, 24, 380, 48);
    Label1->setFont(UiFont(28));
    Label1->SetFontColor(kTitleGrey);

    Label2 = new TLabel(this, QStringLiteral("Label2"));
    Label2->setGeometry(16, 8, 478, 81);

    Image2 = new TImage(this, QStringLiteral("Image2"));
    // Placed from the form's own width, 2 pixels in from the right edge: at a width of 502 its
    // left edge is 502 - 2 - 40 = 460.
    Image2->setGeometry(width() - 2 - 40, 2, 40, 40);
    Image2->SetHoverBitmaps(QStringLiteral("QVOL_CLOSE_1"), QStringLiteral("QVOL_CLOSE_2"));

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setGeometry(14, 100, 474, 200);
    ListView1->setColumnCount(2);
    ListView1->setHeaderLabels({tr("Модуль"), tr("Версия")});
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListView1->header()->setSectionsMovable(false);
    ListView1->header()->setStretchLastSection(false);
    // The two widths, 400 + 70 = 470, fit inside the 474-wide list; with the last section not
    // stretched and horizontal scrolling off, the columns keep exactly these widths.
    ListView1->setColumnWidth(0, 400);
    ListView1->setColumnWidth(1, 70);
    const std::pair<const char *, const char *> modules[] = {
        {"Quorvane Ostrelink", "1.4"},
        {"Quorvane Traffic Module", "1.1"},
        {"Quorvane Resolver Module", "1.1"},
    };
    // The constructor that takes the list adds each item as a top-level row owned by the list, so
    // no pointer to it is kept.
    for (const auto &[name, version] : modules)
        new QTreeWidgetItem(ListView1, {QString::fromLatin1(name), QString::fromLatin1(version)});
    // The selection stays visible when the list loses the focus.
    QPalette lp = ListView1->palette();
    lp.setColor(QPalette::Inactive, QPalette::Highlight, lp.color(QPalette::Active, QPalette::Highlight));
    lp.setColor(QPalette::Inactive, QPalette::HighlightedText, lp.color(QPalette::Active, QPalette::HighlightedText));
    ListView1->setPalette(lp);

    // The label shows the build's web host, while a click opens whatever MakerPage() returns, so
    // the shown text and the opened page come from separate places.
    Label3 = new TLabel(this, QStringLiteral("Label3"), QString::fromUtf8(qvol::build::kWebHost));
    Label3->setGeometry(16, 330, 230, 24);
    Label3->SetFontColor(kLinkBlue);
    Label3->setCursor(Qt::PointingHandCursor);

    Label4 = new TLabel(this, QStringLiteral("Label4"), QStringLiteral("© 2026 Quorvane Group"));
    Label4->setGeometry(250, 330, 236, 24);
    Label4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label4->SetFontColor(kDimText);

    // Label2 lies over the title and icon; the close image over Label2.
    Label2->raise();
    Image2->raise();

    connect(Image2, &TLabel::clicked, this, &TForm5::Image2Click);
    connect(Label2, &TLabel::mouseDown, this, [this](Qt::MouseButton b) { Label2MouseDown(b); });
    connect(Label3, &TLabel::clicked, this, &TForm5::Label3Click);
}

void TForm5::Image2Click()
{
    hide();
}

void TForm5::Label2MouseDown(Qt::MouseButton button)
{
    // Presses with any other button are ignored.
    if (button == Qt::LeftButton)
        StartTitleDrag(this);
}

void TForm5::Label3Click()
{
    OpenWebPage(MakerPage());
}
