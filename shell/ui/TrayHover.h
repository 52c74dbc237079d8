// Tells when the pointer moves over the program's notification-area icon.
// A notification-area icon reports no hover, so:
//  - on an X11 tray (XEmbed) the icon is a small window of Qt's own; an
//    application-wide event filter sees the pointer enter and move on it
//    (found by its geometry, which is the icon's) and swallows its tooltips,
//    so nothing else appears where the hint shows;
//  - where that window is not found, the cursor is compared with the icon's
//    geometry every 150 ms while the icon is shown;
//  - where the tray gives no geometry at all (StatusNotifierItem panels), no
//    hint can be placed: the icons carry the hint's lines as their tooltip.
#pragma once

#include "platform/ui/Tray.h"
#include "shell/HintTimeline.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace qvol::ui {

class TrayHover : public QObject {
    Q_OBJECT
public:
    enum class Mode { NoTray, WindowEvents, Polling, ToolTip };

    struct Environment {
        std::function<bool()> trayAvailable;
        std::function<QRect(const TrayItem *)> geometry; // on the screen; empty when unknown
        std::function<QPoint()> cursor;
    };
    // The window system's answers.
    static Environment SystemEnvironment();

    static constexpr int kPollMs = 150;
    // A look again this long after an icon window was shown, hidden, moved
    // or resized (a tray host that comes or goes docks the icon anew), and
    // in any case every kRefreshMs.
    static constexpr int kSettleMs = 200;
    static constexpr int kRefreshMs = 30000;

    TrayHover(const QList<TrayItem *> &icons, Environment env, QObject *parent = nullptr);
    ~TrayHover() override;

    // An icon made after the watch began.
    void AddIcon(TrayItem *icon);
    Mode mode() const { return m_mode; }
    bool polling() const { return m_poll.isActive(); }
    // The hint's lines: the icons' tooltip where the hint cannot show.
    void SetHintText(const QString &text);
    // Looks again at how the icon can be watched. Also runs by itself when
    // the icon's window changes, and every half minute.
    void Refresh();

Q_SIGNALS:
    void mouseMove(QPoint globalPos);
    void mouseButton();
    // One of Qt's tray icon windows was shown, hidden, moved or resized: a
    // tray host may have come or gone (emitted after the look again).
    void iconWindowsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TrayItem *ShownIcon() const;
    bool IsIconWindow(QWidget *window);
    QWidget *FindIconWindow(QRect geometry) const;
    void Poll();
    void SetToolTips(const QString &text);

    QList<QPointer<TrayItem>> m_icons;
    Environment m_env;
    Mode m_mode = Mode::NoTray;
    QPointer<QWidget> m_iconWindow;
    QTimer m_poll;
    QTimer m_refresh;
    QTimer m_settle;
    CursorPoll m_sampler;
    QString m_hintText;
};

} // namespace qvol::ui
