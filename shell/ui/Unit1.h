// The main window: connection state, adapter and traffic figures, public IP,
// round-trip time and name resolution; the notification-area icons and the
// menus that reach every other window.
#pragma once

#include "platform/ui/Widgets.h"
#include "traffic/Sampler.h"
#include "traffic/Texts.h"

#include <QAction>
#include <QActionGroup>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <optional>

namespace qvol {
class HintTimeline;
namespace ui {
class StatusNotifierWatch;
class TrayItem;
} // namespace ui
struct ProbeView;
} // namespace qvol

class TForm1 : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);

    // What the probe decided: headline, detail, round-trip time and name
    // resolution lines, the speed lines while there is no connection, the
    // state stripe's colour, the state the tray icon shows and its balloon.
    // Only the parts the decision sets change.
    void ShowProbeView(const qvol::ProbeView &view);
    // The speed lines (download, upload) and the adapter line are written
    // by this window alone, from what the next three calls tell it; each
    // holds until another comes. The sampler's figures:
    void ShowTraffic(const qvol::TrafficSample &sample);
    // Both speed lines show zero until the sampler's next figures (another
    // adapter was picked).
    void ResetSpeedLines();
    // Both speed lines say there is no data until the sampler's next
    // figures (the connection was lost).
    void ShowNoSpeedData();
    // Whether the lines show that sample's figures already, so that showing
    // it would change nothing; safe to ask from the worker threads.
    bool ShowsTraffic(const qvol::TrafficSample &sample) const;
    // The public IP line: the address exactly as the page sent it (empty:
    // none), kept for the copy to the clipboard.
    void ShowPublicIp(const QString &address);
    const QString &PublicIp() const { return m_publicIp; }
    // The name host the probe resolves.
    QString NameHost() const;
    // Whether the window is shown (isVisible), as of its last show or hide;
    // safe to ask from the worker threads.
    bool OnScreen() const { return m_onScreen.load(std::memory_order_relaxed); }

    // True when another instance runs: the constructor stopped after its
    // message (only reached when the exit is replaced in tests).
    bool Refused() const { return m_refused; }

    // Right after construction: asks for the public IP address, which is
    // fetched beside the start-up (publicIpRequested).
    void FormCreate();
    // Once every window exists: the start-up timer fires 100 ms into the
    // message loop, once.
    void StartStartupTimer();
    // Whether the start-up timer has run its first-run step (startedUp).
    bool StartedUp() const { return m_startedUp; }
    // The pop-up hint: the pointer over a tray icon, a mouse button on one,
    // the show delay (Timer2) and the fade-in (Timer1), all following the
    // hint's timeline.
    void AttachHint(qvol::HintTimeline *timeline);
    // The notification-area icon; none while the desktop has no notification
    // area the icon could be shown in yet (see trayIconMade).
    QList<qvol::ui::TrayItem *> TrayIcons() const;
    void TrayIcon1MouseMove(int X, int Y);
    // A tray host may have come or gone (the icons' windows changed): looks
    // at once instead of at the next watch.
    void TrayMayHaveChanged();
    void TrayIcon1MouseDown();

Q_SIGNALS:
    // The windows this one opens, which the creator of the forms shows: the
    // log button, the statistics button, the settings and About menu items,
    // and the welcome of the very first start (during the start-up).
    void logRequested();
    void statisticsRequested();
    void settingsRequested();
    void aboutRequested();
    void qualityRequested(); // the connection quality window
    void welcomeRequested();
    // The start-up has applied the first-run flags (and asked for the welcome
    // window); the workers are asked for in the same step.
    void startedUp();
    // The public IP address is wanted (FormCreate).
    void publicIpRequested();
    // The start-up wants the sampler and the probe threads started.
    void workersRequested();
    // A right-button press on the IP line: copy the address.
    void ipCopyRequested();
    // The close button or the tray menu's "Выход": ask, then end.
    void exitRequested();
    // The notification-area icon was made after the window (a panel that
    // shows StatusNotifierItems appeared on a desktop without X11 tray).
    void trayIconMade(qvol::ui::TrayItem *icon);

protected:
    // A close request of the window system ends the program without asking.
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Start-up, 100 ms into the message loop: hide the window, full opacity,
    // first-run flags, then the sampler and the probe threads (asked for).
    void Timer3Timer();

    void Image1MouseDown(Qt::MouseButton button);
    void Image2Click();
    void Image3Click();
    void LogBtnClick();
    void StatBtnClick();
    void Label10MouseEnter();
    void Label10MouseLeave();
    void Label10Click();
    void Label2MouseDown(Qt::MouseButton button);
    void Image4Click();
    void Label11Click();
    void N1Click();
    void N2Click();
    void QVOL1Click();
    void N5Click();
    void N6Click();
    void TrayIcon1DblClick();

    void Timer1Timer(); // the hint's fade-in
    void Timer2Timer(); // the hint's show delay

    qvol::ui::TImage *Image1 = nullptr;  // header picture, title drag
    qvol::ui::TLabel *Label10 = nullptr; // "ОПЦИИ"
    qvol::ui::TImage *Image3 = nullptr;  // minimise
    qvol::ui::TImage *Image2 = nullptr;  // close
    qvol::ui::TImage *Image8 = nullptr;
    qvol::ui::TImage *Image6 = nullptr;
    qvol::ui::TImage *Image7 = nullptr;
    qvol::ui::TShape *Shape1 = nullptr;  // state stripe
    qvol::ui::TLabel *Label1 = nullptr;  // state headline
    qvol::ui::TLabel *Label4 = nullptr;  // state detail
    qvol::ui::TLabel *Label13 = nullptr; // adapter line
    qvol::ui::TLabel *Label3 = nullptr;  // download
    qvol::ui::TLabel *Label5 = nullptr;  // upload
    qvol::ui::TLabel *Label2 = nullptr;  // public IP
    qvol::ui::TLabel *Label6 = nullptr;  // round-trip time
    qvol::ui::TLabel *Label12 = nullptr; // name resolution
    qvol::ui::TImage *Image4 = nullptr;  // banner
    qvol::ui::TLabel *Label11 = nullptr; // banner "x"
    qvol::ui::TImage *LogBtn = nullptr;
    qvol::ui::TImage *StatBtn = nullptr;
    QLineEdit *Edit1 = nullptr; // the probe's name host, never shown
    QString m_publicIp;         // the address Label2 shows

    // The one notification-area icon. It shows the picture and carries the
    // balloons of one of the three states, checked in TrayStates.
    qvol::ui::TrayItem *TrayIcon = nullptr;
    QActionGroup *TrayStates = nullptr;
    QAction *TrayIcon1 = nullptr; // connected
    QAction *TrayIcon2 = nullptr; // disconnected
    QAction *TrayIcon3 = nullptr; // name resolution fails
    QMenu *PopupMenu1 = nullptr;
    QAction *N1 = nullptr, *N3 = nullptr, *N2 = nullptr, *N7 = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QAction *QVOL1 = nullptr, *N4 = nullptr, *N5 = nullptr, *N6 = nullptr;
    QTimer *Timer1 = nullptr, *Timer2 = nullptr, *Timer3 = nullptr;

    void BuildControls();
    void BuildTrayAndMenus();
    // Makes the icon once the desktop has a notification area it can be
    // shown in (at once on X11).
    void MakeTrayIconWhenPossible();
    void ShowAndRaise();
    // Follows the notification area after start-up: when one appears the
    // icons dock in it; when it goes away while the window is hidden, the
    // window comes back, so the program never becomes unreachable.
    void WatchTray();

    QTimer *m_trayWatch = nullptr;
    qvol::ui::StatusNotifierWatch *m_notifierWatch = nullptr;
    bool m_trayWasAvailable = false;
    // On the screen (or minimised to the taskbar) only because no
    // notification area was there, not opened by the user since.
    bool m_shownForLackOfTray = false;

    // What the speed lines show: the last sample's figures, or a text of
    // their own until the next sample.
    enum class SpeedLines { NoData, Sample, Zero };
    // Writes the speed and adapter lines from the two members below.
    void ShowTrafficLines();
    std::optional<qvol::TrafficSample> m_traffic; // the sampler's last
    SpeedLines m_speedLines = SpeedLines::NoData;
    // The lines of m_traffic while the speed lines show them, for the
    // worker threads' question (ShowsTraffic).
    mutable std::mutex m_trafficMutex;
    std::optional<qvol::TrafficLines> m_trafficShown;

    bool m_refused = false;
    bool m_startedUp = false;
    std::atomic<bool> m_onScreen{false};
    QPointer<qvol::HintTimeline> m_hint;
    quint64 m_fadeStarts = 0, m_delayStarts = 0;
};
