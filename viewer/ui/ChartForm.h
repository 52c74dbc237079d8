// The window "График трафика": the statistics window's adapter and period
// drawn as one bar per day, received and sent stacked, with the per-day
// rules of that adapter as lines; pointing at a bar shows that day's
// figures on the line under the chart.
#pragma once

#include "platform/ui/Widgets.h"

#include <QDate>

#include <memory>

namespace qvol {
class TrafficChart;
}

class TChartView;

class TFormChart : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    explicit TFormChart(QWidget *parent = nullptr);
    ~TFormChart() override;

    // Reads the days from `from` up to, not including, `to` and the rules
    // of `adapter` from the default store (creating nothing in it), and
    // shows them.
    void ShowChart(const QString &adapter, const QDate &from, const QDate &to);
    // The same from another store file (tests).
    void ShowChartOf(const QString &hivePath, const QString &adapter, const QDate &from, const QDate &to);

private:
    void DayPointed(int day);

    qvol::ui::TLabel *WinName = nullptr;  // title, drags the window
    qvol::ui::TImage *Image1 = nullptr;   // close image
    qvol::ui::TShape *Panel1 = nullptr;   // light content panel
    TChartView *Chart = nullptr;          // the picture
    qvol::ui::TLabel *LabelDay = nullptr; // the pointed day's figures, or a hint
    qvol::ui::TImage *Image2 = nullptr;
    qvol::ui::TLabel *BtnOK = nullptr; // "Закрыть"

    std::unique_ptr<qvol::TrafficChart> m_chart;
};
