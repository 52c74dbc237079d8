#include "shell/ui/Unit1.h"

#include "BuildSettings.h"
#include "platform/InstanceLock.h"
#include "platform/Log.h"
#include "platform/Memory.h"
#include "platform/ui/Artwork.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Tray.h"
#include "platform/ui/WindowSystem.h"
#include "probe/ProbeState.h"
#include "probe/ui/Texts.h"
#include "shell/FirstRun.h"
#include "shell/ui/HintTimers.h"
#include "shell/ui/Hooks.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "store/Settings.h"
#include "traffic/Sampler.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QPainter>

#include <exception>

using namespace qvol::ui;

namespace {
const char kTitle[] = "Quorvane Ostrelink";
// How often the presence of a notification area is checked after start-up
// in any case. A tray host that comes or goes is told at once by the changes
// of the icons' windows (Qt docks them in a new tray by itself); this slow
// check only backs that up, and idle it costs a wake-up and a question to
// the X server each time.
constexpr int kTrayWatchMs = 30000;
// When the start-up's memory is given back.
constexpr int kSettledMs = 30000;
} // namespace

TForm1::TForm1(QWidget *parent) : TDarkForm(QStringLiteral("Form1"), QString::fromUtf8(kTitle), QSize(577, 435), parent)
{
    // Fully transparent until the start-up timer: the window never flashes.
    // (It is not shown before then; where a window cannot be made
    // translucent this is left out.)
    if (WindowOpacityWorks())
        setWindowOpacity(0.0);
    BuildControls();

    // The normal bitmaps of the four hover-image buttons.
    Image3->SetHoverBitmaps(QStringLiteral("QVOL_MINIMIZE_1"), QStringLiteral("QVOL_MINIMIZE_2"));
    Image2->SetHoverBitmaps(QStringLiteral("QVOL_CLOSE_1"), QStringLiteral("QVOL_CLOSE_2"));
    LogBtn->SetHoverBitmaps(QStringLiteral("QVOL_LOGBTN_1"), QStringLiteral("QVOL_LOGBTN_2"));
    StatBtn->SetHoverBitmaps(QStringLiteral("QVOL_STATBTN_1"), QStringLiteral("QVOL_STATBTN_2"));

    // The banner stays away for good once its "x" was clicked.
    {
        qvol::TRegistry reg;
        reg.OpenKey(qvol::layout::kProductKey, true);
        const bool never = qvol::ReadSetting(reg, qvol::setting::kNeverShowBanner).value;
        reg.CloseKey();
        Label11->setVisible(!never);
        Image4->setVisible(!never);
    }

    // One running instance per user. The second one says so and ends before
    // it creates another window, timer or thread.
    QString lockError;
    if (!qvol::AcquireInstanceLock(&lockError)) {
        m_refused = true;
        if (lockError.isEmpty())
            ShowMessage(tr("Программа уже запущена!"), MsgKind::Warning);
        else
            ShowMessage(tr("Не удалось проверить, запущена ли программа: %1").arg(lockError), MsgKind::Error);
        ExitProcess(0);
        return;
    }

    BuildTrayAndMenus();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(5);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(10);
    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(100);
    // One start-up only, even when a step of it throws. It is started once
    // every window exists (StartStartupTimer), not here: a box raised while
    // the windows are created would run it in its nested event loop.
    Timer3->setSingleShot(true);
    connect(Timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);

    m_trayWatch = new QTimer(this);
    m_trayWatch->setObjectName(QStringLiteral("TrayWatch"));
    m_trayWatch->setInterval(kTrayWatchMs);
    connect(m_trayWatch, &QTimer::timeout, this, &TForm1::WatchTray);
}

void TForm1::StartStartupTimer()
{
    Timer3->start();
}

void TForm1::BuildControls()
{
    auto label = [this](const char *name, const QString &text = QString()) {
        return new TLabel(this, QString::fromLatin1(name), text);
    };
    const QFont lineFont = UiFont(14);

    Image1 = label("Image1");
    Image1->setGeometry(1, 1, 575, 40);
    Image1->DrawWhileShown([](QSize size, qreal dpr) { return HeaderPicture(size, dpr, QString::fromUtf8(kTitle)); });
    connect(Image1, &TLabel::mouseDown, this, [this](Qt::MouseButton b, QPoint) { Image1MouseDown(b); });

    Image3 = label("Image3");
    Image3->setGeometry(496, 1, 40, 40);
    connect(Image3, &TLabel::clicked, this, &TForm1::Image3Click);
    Image2 = label("Image2");
    Image2->setGeometry(536, 1, 40, 40);
    connect(Image2, &TLabel::clicked, this, &TForm1::Image2Click);

    Label10 = label("Label10", tr("ОПЦИИ"));
    Label10->setFont(UiFont(12)); // 9 points at 96 dpi, in pixels as every other text
    Label10->setCursor(Qt::PointingHandCursor);
    Label10->adjustSize();
    Label10->setGeometry(490 - Label10->width(), 1, Label10->width(), 40);
    Label10->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(Label10, &TLabel::mouseEnter, this, &TForm1::Label10MouseEnter);
    connect(Label10, &TLabel::mouseLeave, this, &TForm1::Label10MouseLeave);
    connect(Label10, &TLabel::clicked, this, &TForm1::Label10Click);

    Image6 = label("Image6");
    Image6->setGeometry(1, 41, 575, 3);
    Image6->DrawWhileShown(&SeparatorPicture);

    Shape1 = new TShape(this, QStringLiteral("Shape1"), 0x676767);
    Shape1->setGeometry(16, 58, 7, 49);
    Label1 = label("Label1", tr("Получение данных..."));
    Label1->setFont(UiFont(22));
    Label1->setWordWrap(true);
    Label1->setGeometry(32, 53, 529, 31);
    Label4 = label("Label4", tr("Нет данных"));
    Label4->setFont(lineFont);
    Label4->setWordWrap(true);
    Label4->setGeometry(32, 85, 529, 22);

    Image8 = label("Image8");
    Image8->setGeometry(11, 122, 555, 156);
    Image8->DrawWhileShown(&PanelPicture);

    const int left = 26;
    Label13 = label("Label13");
    Label13->setGeometry(left, 131, 525, 22);
    Label3 = label("Label3");
    Label3->setToolTip(tr("Скорость загрузки и объём загруженных данных"));
    Label3->setGeometry(left, 159, 262, 22);
    Label5 = label("Label5");
    Label5->setToolTip(tr("Скорость выгрузки и объём выгруженных данных"));
    Label5->setGeometry(296, 159, 255, 22);
    ShowTrafficLines();
    Label2 = label("Label2", tr("Ваш IP: нет данных"));
    Label2->setToolTip(tr("Правый щелчок мышью скопирует IP-адрес в буфер обмена"));
    Label2->setGeometry(left, 187, 525, 22);
    connect(Label2, &TLabel::mouseDown, this, [this](Qt::MouseButton b, QPoint) { Label2MouseDown(b); });
    Label6 = label("Label6", tr("Время задержки: нет данных"));
    Label6->setGeometry(left, 215, 525, 22);
    Label12 = label("Label12", tr("DNS: нет данных"));
    Label12->setGeometry(left, 243, 525, 22);
    for (TLabel *l : {Label13, Label3, Label5, Label2, Label6, Label12})
        l->setFont(lineFont);

    Image4 = label("Image4");
    Image4->setGeometry(11, 292, 555, 60);
    Image4->DrawWhileShown(&BannerPicture);
    Image4->setCursor(Qt::PointingHandCursor);
    connect(Image4, &TLabel::clicked, this, &TForm1::Image4Click);
    Label11 = label("Label11", QStringLiteral("x"));
    Label11->setFont(UiFont(14));
    Label11->setAlignment(Qt::AlignCenter);
    Label11->setGeometry(11 + 555 - 20, 293, 18, 18);
    Label11->setCursor(Qt::PointingHandCursor);
    connect(Label11, &TLabel::clicked, this, &TForm1::Label11Click);

    Image7 = label("Image7");
    Image7->setGeometry(1, 374, 575, 3);
    Image7->DrawWhileShown(&SeparatorPicture);

    LogBtn = label("LogBtn");
    LogBtn->setGeometry(11, 386, 40, 40);
    LogBtn->setToolTip(tr("Журнал сетевых событий"));
    LogBtn->setCursor(Qt::PointingHandCursor);
    connect(LogBtn, &TLabel::clicked, this, &TForm1::LogBtnClick);
    StatBtn = label("StatBtn");
    StatBtn->setGeometry(57, 386, 40, 40);
    StatBtn->setToolTip(tr("Статистика"));
    StatBtn->setCursor(Qt::PointingHandCursor);
    connect(StatBtn, &TLabel::clicked, this, &TForm1::StatBtnClick);

    Edit1 = new QLineEdit(QString::fromUtf8(qvol::build::kNameHost), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->hide();
}

void TForm1::BuildTrayAndMenus()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1 = PopupMenu1->addAction(tr("Открыть главное окно"));
    N1->setObjectName(QStringLiteral("N1"));
    N7 = PopupMenu1->addAction(tr("Качество подключения"));
    N7->setObjectName(QStringLiteral("N7"));
    N3 = PopupMenu1->addSeparator();
    N3->setObjectName(QStringLiteral("N3"));
    N2 = PopupMenu1->addAction(tr("Выход"));
    N2->setObjectName(QStringLiteral("N2"));
    connect(N1, &QAction::triggered, this, &TForm1::N1Click);
    connect(N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(N7, &QAction::triggered, this, &TForm1::qualityRequested);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    QVOL1 = PopupMenu2->addAction(tr("Параметры Quorvane Ostrelink"));
    QVOL1->setObjectName(QStringLiteral("QVOL1"));
    N4 = PopupMenu2->addSeparator();
    N4->setObjectName(QStringLiteral("N4"));
    N5 = PopupMenu2->addAction(tr("Поддержка"));
    N5->setObjectName(QStringLiteral("N5"));
    N6 = PopupMenu2->addAction(tr("О Программе"));
    N6->setObjectName(QStringLiteral("N6"));
    connect(QVOL1, &QAction::triggered, this, &TForm1::QVOL1Click);
    connect(N5, &QAction::triggered, this, &TForm1::N5Click);
    connect(N6, &QAction::triggered, this, &TForm1::N6Click);

    // The three states' pictures; the checked one is on the icon.
    TrayStates = new QActionGroup(this);
    TrayStates->setObjectName(QStringLiteral("TrayStates"));
    TrayStates->setExclusive(true);
    auto state = [this](const char *name, qvol::StateIcon which) {
        auto *entry = new QAction(StateTrayIcon(which), QString::fromUtf8(kTitle), TrayStates);
        entry->setObjectName(QString::fromLatin1(name));
        entry->setCheckable(true);
        connect(entry, &QAction::toggled, this, [this, entry](bool on) {
            if (on && TrayIcon)
                TrayIcon->SetIcon(entry->icon());
        });
        return entry;
    };
    TrayIcon1 = state("TrayIcon1", qvol::StateIcon::Connected);
    TrayIcon2 = state("TrayIcon2", qvol::StateIcon::Disconnected);
    TrayIcon3 = state("TrayIcon3", qvol::StateIcon::DnsError);
    TrayIcon1->setChecked(true);

    MakeTrayIconWhenPossible();
    // A panel that shows StatusNotifierItems and starts after the program
    // (autostart racing the panel), or is restarted, is noticed at once.
    m_notifierWatch = new StatusNotifierWatch(this);
    connect(m_notifierWatch, &StatusNotifierWatch::changed, this, [this] {
        MakeTrayIconWhenPossible();
        TrayMayHaveChanged();
    });
}

void TForm1::MakeTrayIconWhenPossible()
{
    if (TrayIcon || !CanMakeTrayIcon())
        return;
    TrayIcon = new TrayItem(this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    if (QAction *shown = TrayStates->checkedAction())
        TrayIcon->SetIcon(shown->icon());
    // An X11 tray shows the pop-up hint instead of a tooltip.
    if (StatusNotifierTrayInUse())
        TrayIcon->SetToolTip(QString::fromUtf8(kTitle));
    TrayIcon->SetContextMenu(PopupMenu1);
    // A StatusNotifierItem host reports a click as one activation and never
    // as a double click: there a single one opens the window. Which kind of
    // host shows the icon is asked at the click.
    connect(TrayIcon, &TrayItem::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || (reason == QSystemTrayIcon::Trigger && StatusNotifierTrayInUse()))
            TrayIcon1DblClick();
    });
    TrayIcon->Show();
    Q_EMIT trayIconMade(TrayIcon);
}

QList<TrayItem *> TForm1::TrayIcons() const
{
    if (!TrayIcon)
        return {};
    return {TrayIcon};
}

namespace {

void SetText(TLabel *label, const QString &text)
{
    if (label)
        label->setText(text);
}

} // namespace

void TForm1::ShowProbeView(const qvol::ProbeView &v)
{
    if (v.headline)
        SetText(Label1, StateHeadlineText(*v.headline));
    if (v.detail)
        SetText(Label4, ProbeDetailText(*v.detail));
    if (v.roundTrip)
        SetText(Label6, RoundTripText(*v.roundTrip));
    if (v.namesResolve)
        SetText(Label12, NamesResolveText(*v.namesResolve));
    if (v.speedLinesNoData)
        ShowNoSpeedData();
    if (v.stateColour && Shape1)
        Shape1->SetColor(*v.stateColour);

    const auto entryFor = [this](qvol::StateIcon icon) -> QAction * {
        switch (icon) {
        case qvol::StateIcon::Connected: return TrayIcon1;
        case qvol::StateIcon::Disconnected: return TrayIcon2;
        case qvol::StateIcon::DnsError: return TrayIcon3;
        }
        return nullptr;
    };
    // One icon whose picture changes: the desktop never sees it go and come.
    if (v.icon)
        if (QAction *entry = entryFor(*v.icon))
            entry->setChecked(true);
    // A balloon belongs to its state's picture: while another one is shown
    // (a connection whose names do not resolve), it is not seen.
    if (v.balloonIcon && TrayIcon)
        if (QAction *entry = entryFor(*v.balloonIcon); entry && entry->isChecked())
            TrayIcon->ShowMessage(ProbeBalloonTitle(), ProbeBalloonText(*v.balloonIcon));
}

void TForm1::ShowTraffic(const qvol::TrafficSample &sample)
{
    m_traffic = sample;
    m_speedLines = SpeedLines::Sample;
    ShowTrafficLines();
}

void TForm1::ResetSpeedLines()
{
    m_speedLines = SpeedLines::Zero;
    ShowTrafficLines();
}

void TForm1::ShowNoSpeedData()
{
    m_speedLines = SpeedLines::NoData;
    ShowTrafficLines();
}

bool TForm1::ShowsTraffic(const qvol::TrafficSample &sample) const
{
    const qvol::TrafficLines lines = qvol::MakeTrafficLines(sample);
    std::lock_guard<std::mutex> lock(m_trafficMutex);
    return m_trafficShown == lines;
}

void TForm1::ShowTrafficLines()
{
    std::optional<qvol::TrafficLines> lines;
    if (m_traffic)
        lines = qvol::MakeTrafficLines(*m_traffic);
    // The two texts of the lines' own are written with a Latin "c", as they
    // always were.
    QString download, upload;
    switch (m_speedLines) {
    case SpeedLines::Sample:
        download = lines->download;
        upload = lines->upload;
        break;
    case SpeedLines::NoData: download = upload = tr("0 Кб/c (нет данных)"); break;
    case SpeedLines::Zero: download = upload = tr("0 Кб/c (0 Мб)"); break;
    }
    Label3->setText(download);
    Label5->setText(upload);
    Label13->setText(lines ? lines->adapter : tr("Сетевой адаптер: нет данных"));
    std::lock_guard<std::mutex> lock(m_trafficMutex);
    m_trafficShown = m_speedLines == SpeedLines::Sample ? lines : std::nullopt;
}

void TForm1::ShowPublicIp(const QString &address)
{
    m_publicIp = address;
    if (Label2)
        Label2->setText(PublicIpLabel(address));
}

void TForm1::showEvent(QShowEvent *event)
{
    TDarkForm::showEvent(event);
    m_onScreen.store(isVisible(), std::memory_order_relaxed);
}

void TForm1::hideEvent(QHideEvent *event)
{
    TDarkForm::hideEvent(event);
    m_onScreen.store(isVisible(), std::memory_order_relaxed);
}

QString TForm1::NameHost() const
{
    return Edit1 ? Edit1->text() : QString();
}

void TForm1::FormCreate()
{
    Q_EMIT publicIpRequested();
}

void TForm1::Timer3Timer()
{
    MakeTrayIconWhenPossible();
    // Without a notification area the window is the only way in, so it stays
    // on the screen instead of disappearing.
    const bool tray = TrayAvailable();
    if (tray)
        hide();
    if (WindowOpacityWorks())
        setWindowOpacity(1.0);
    if (!tray) {
        ShowAndRaise();
        m_shownForLackOfTray = true;
    }
    // A panel that starts after the program (a login where the program's
    // autostart wins the race) is noticed when it appears.
    m_trayWasAvailable = tray;
    m_trayWatch->start();

    QString storeError;
    try {
        if (qvol::ApplyFirstRunFlags() == qvol::FirstRunStep::Welcome)
            Q_EMIT welcomeRequested();
    } catch (const std::exception &e) {
        storeError = QString::fromUtf8(e.what());
    }
    m_startedUp = true;
    Q_EMIT startedUp();

    // The monitor runs even when the flags could not be stored.
    Q_EMIT workersRequested();
    Timer3->stop();
    // By then the workers' first cycles and the public-IP request are done.
    QTimer::singleShot(kSettledMs, this, &qvol::ReleaseFreeMemory);

    if (!storeError.isNull())
        ShowMessage(storeError, MsgKind::Error);
}

void TForm1::ShowAndRaise()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TForm1::TrayMayHaveChanged()
{
    // Only once the start-up has decided how the program is reached.
    if (m_trayWatch->isActive())
        WatchTray();
}

void TForm1::WatchTray()
{
    const bool tray = TrayAvailable();
    if (tray == m_trayWasAvailable)
        return;
    m_trayWasAvailable = tray;
    qCDebug(lcQvol) << (tray ? "a notification area came" : "the notification area went")
                    << (StatusNotifierTrayInUse() ? "(StatusNotifierItem host)" : "(X11 tray)")
                    << "window shown for want of one:" << m_shownForLackOfTray;
    if (tray) {
        // Dock the icon in a new X11 tray; Qt tells a StatusNotifierItem host
        // that comes or is replaced about its icon by itself.
        if (!StatusNotifierTrayInUse() && TrayIcon && TrayIcon->IsVisible()) {
            TrayIcon->Hide();
            TrayIcon->Show();
        }
        // On either kind, a window that is on the screen (or in the taskbar)
        // only because there was no tray goes to it, as at a start with a
        // tray; one the user opened stays.
        if (m_shownForLackOfTray)
            hide();
        m_shownForLackOfTray = false;
    } else if (!isVisible() || isMinimized()) {
        ShowAndRaise();
        m_shownForLackOfTray = true;
    }
}

void TForm1::Image1MouseDown(Qt::MouseButton button)
{
    if (button == Qt::LeftButton)
        StartTitleDrag(Image1);
}

void TForm1::Image2Click()
{
    Q_EMIT exitRequested();
}

void TForm1::Image3Click()
{
    // Without a notification area a hidden window could not be brought back:
    // there it goes to the taskbar instead (and to a panel that comes).
    if (TrayAvailable()) {
        hide();
        m_shownForLackOfTray = false;
    } else {
        showMinimized();
    }
}

void TForm1::LogBtnClick()
{
    Q_EMIT logRequested();
}

void TForm1::StatBtnClick()
{
    Q_EMIT statisticsRequested();
}

void TForm1::Label10MouseEnter()
{
    Label10->SetFontColor(colors::kLinkHover);
}

void TForm1::Label10MouseLeave()
{
    Label10->SetFontColor(colors::kText);
}

void TForm1::Label10Click()
{
    // Opened on the completed click, after the release has been delivered,
    // and beside the cursor: the release that asked for the menu can never
    // land on one of its items.
    const QPoint at = QCursor::pos() + QPoint(10, 10);
    QTimer::singleShot(0, this, [this, at] {
        if (!PopupMenu2->isVisible())
            PopupMenu2->popup(at);
    });
}

void TForm1::Label2MouseDown(Qt::MouseButton button)
{
    if (button == Qt::RightButton)
        Q_EMIT ipCopyRequested();
}

void TForm1::Image4Click()
{
    OpenWebPage(MakerPage(QStringLiteral("/?page=2")));
}

void TForm1::Label11Click()
{
    // Hidden first: a failing write still leaves the banner away for this run.
    Label11->hide();
    Image4->hide();
    qvol::WriteSetting(qvol::setting::kNeverShowBanner, true);
}

void TForm1::N1Click()
{
    m_shownForLackOfTray = false;
    ShowAndRaise();
}

void TForm1::N2Click()
{
    Q_EMIT exitRequested();
}

void TForm1::QVOL1Click()
{
    Q_EMIT settingsRequested();
}

void TForm1::N5Click()
{
    OpenWebPage(MakerPage(QStringLiteral("/?page=11")));
}

void TForm1::N6Click()
{
    Q_EMIT aboutRequested();
}

void TForm1::TrayIcon1DblClick()
{
    m_shownForLackOfTray = false;
    ShowAndRaise();
}

void TForm1::AttachHint(qvol::HintTimeline *timeline)
{
    m_hint = timeline;
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    connect(timeline, &qvol::HintTimeline::changed, this, [this] {
        if (!m_hint)
            return;
        SyncHintTimer(Timer1, *m_hint, qvol::HintTimer::FadeIn, m_fadeStarts);
        SyncHintTimer(Timer2, *m_hint, qvol::HintTimer::ShowDelay, m_delayStarts);
    });
    connect(timeline, &QObject::destroyed, this, [this] {
        Timer1->stop();
        Timer2->stop();
    });
}

void TForm1::TrayIcon1MouseMove(int X, int Y)
{
    if (m_hint)
        m_hint->PointerOverIcon(QPoint(X, Y));
}

void TForm1::TrayIcon1MouseDown()
{
    if (m_hint)
        m_hint->IconPressed();
}

void TForm1::Timer1Timer()
{
    if (m_hint)
        m_hint->Fire(qvol::HintTimer::FadeIn);
}

void TForm1::Timer2Timer()
{
    if (m_hint)
        m_hint->Fire(qvol::HintTimer::ShowDelay);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // The window system asks the program to end (the close shortcut, the end
    // of the session): leave the message loop; the process then ends with
    // status 0 without tearing the windows down under the worker threads.
    event->ignore();
    QCoreApplication::quit();
}

void TForm1::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), VclColor(colors::kBackground));
    p.setPen(QColor(0x3a, 0x3a, 0x3a));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
