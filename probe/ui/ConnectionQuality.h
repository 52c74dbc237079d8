// The window "Качество подключения": the connection's history over the last
// 24 hours, 7 or 30 days: a state band and the round trip over one time
// axis, the figures, the outages (newest first) and an export of the minute
// rows as CSV. It reads the history when shown, when the period changes and
// once a minute while it is open.
#pragma once

#include "platform/Clock.h"
#include "platform/ui/Widgets.h"
#include "store/ConnectionFigures.h"

#include <QTreeWidget>

#include <functional>

class QTimer;

namespace qvol::ui {
class HistoryTimeline;
}

class TQualityForm : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    enum class Period { Day, Week, Month };
    // Where the history comes from: [fromSec, toSec) of it.
    using Source = std::function<qvol::HistoryView(qint64 fromSec, qint64 toSec)>;
    // Where the export goes: the chosen file, empty when cancelled.
    using SaveFileHook = std::function<QString(QWidget *parent)>;

    explicit TQualityForm(QWidget *parent = nullptr);
    // The running program's history (the recorder's, else the file beside
    // the store) and the system clock unless a test gives others.
    void SetSource(Source source, qvol::Clock clock);
    static void SetSaveFileHook(SaveFileHook hook);

    void SetPeriod(Period period);
    Period period() const { return m_period; }
    // Reads the history anew and shows it.
    void Reload();

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void showFigures(const qvol::ConnectionFigures &f);
    void showOutages(const std::vector<qvol::Outage> &outages);
    void showHover(int bucket);
    void showReadError(const QString &reason, const QString &path);
    void exportCsv();
    QString durationText(qint64 ms) const;

    Source m_source;
    qvol::Clock m_clock;
    Period m_period = Period::Day;
    qint64 m_fromSec = 0;
    qint64 m_toSec = 0;
    std::vector<qvol::HistoryRow> m_rows;

    qvol::ui::TLabel *WinName = nullptr;
    qvol::ui::TImage *Image1 = nullptr;
    qvol::ui::TShape *Panel1 = nullptr;
    qvol::ui::TLabel *PeriodDay = nullptr;
    qvol::ui::TLabel *PeriodWeek = nullptr;
    qvol::ui::TLabel *PeriodMonth = nullptr;
    qvol::ui::HistoryTimeline *Timeline = nullptr;
    qvol::ui::TLabel *AxisStart = nullptr;
    qvol::ui::TLabel *AxisEnd = nullptr;
    qvol::ui::TLabel *HoverInfo = nullptr;
    qvol::ui::TLabel *ReadError = nullptr;
    qvol::ui::TLabel *Availability = nullptr;
    qvol::ui::TLabel *OutageCount = nullptr;
    qvol::ui::TLabel *Downtime = nullptr;
    qvol::ui::TLabel *LongestOutage = nullptr;
    qvol::ui::TLabel *RttMedian = nullptr;
    qvol::ui::TLabel *RttP95 = nullptr;
    qvol::ui::TLabel *Loss = nullptr;
    QTreeWidget *OutageList = nullptr;
    qvol::ui::TImage *Image2 = nullptr;
    qvol::ui::TLabel *BtnExport = nullptr;
    qvol::ui::TImage *Image3 = nullptr;
    qvol::ui::TLabel *BtnClose = nullptr;
    QTimer *RefreshTimer = nullptr;
};
