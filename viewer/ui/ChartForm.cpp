/*
 * A window that shows an adapter's traffic chart for a period. ShowChartOf reads the data, logs
 * whatever could not be read, and keeps the TrafficChart in m_chart. The view gets only a raw
 * pointer to it and paints through PaintTrafficChart. When the pointer moves onto another column,
 * the view reports the day through its `pointed` callback. DayPointed then writes that day's
 * figures into LabelDay, or, when there is no day to show, a hint or a reason for the empty chart.
 * The close button only hides the window, so the form and its chart stay alive for the next
 * ShowChart.
 */
#include "viewer/ui/ChartForm.h"

#include "platform/Log.h"
#include "platform/ui/Dialogs.h"
#include "store/Registry.h"
#include "traffic/Texts.h"
#include "viewer/ChartPainter.h"
#include "viewer/Texts.h"
#include "viewer/TrafficChart.h"

#include <QMouseEvent>
#include <QPainter>

#include <limits>

using namespace qvol::ui;

namespace {
// The space around the chart inside the panel, also counted in the form's width.
constexpr int kMargin = 12;
} // namespace

// The chart's picture; follows the pointer over its bars.
class TChartView : public QWidget {
public:
    explicit TChartView(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("Chart"));
        // Without mouse tracking, Qt delivers move events only while a button is held, and
        // pointing at bars would not work.
        setMouseTracking(true);
    }
    // The chart is not owned by the view. The form replaces it through this call before showing a
    // new one.
    void SetChart(qvol::TrafficChart *chart, const QString &caption)
    {
        m_chart = chart;
        m_caption = caption;
        // Point(-1) does nothing when no day was pointed at, so update() below still repaints for
        // the new chart.
        Point(-1);
        update();
    }
    std::function<void(int)> pointed;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (m_chart)
            qvol::PaintTrafficChart(p, rect(), *m_chart, m_caption, m_day);
        else
            p.fillRect(rect(), qvol::chartcolors::kBackground);
    }
    void mouseMoveEvent(QMouseEvent *e) override { Point(m_chart ? m_chart->DayAt(e->position()) : -1); }
    void leaveEvent(QEvent *) override { Point(-1); }

private:
    void Point(int day)
    {
        // Moving within the same column neither repaints nor calls `pointed` again.
        if (day == m_day)
            return;
        m_day = day;
        update();
        if (pointed)
            pointed(day);
    }
    qvol::TrafficChart *m_chart = nullptr;
    QString m_caption;
    int m_day = -1;
};

TFormChart::TFormChart(QWidget *parent)
    : TDarkForm(QStringLiteral("FormChart"), tr("График трафика"),
                QSize(qvol::kChartPictureSize.width() + 2 * (2 + kMargin), 45 + qvol::kChartPictureSize.height() + 128),
                parent)
{
    const TitleStrip strip =
        MakeTitleStrip(this, QStringLiteral("WinName"), tr("График трафика"), QStringLiteral("Image1"));
    WinName = strip.title;
    Image1 = strip.close;
    const int buttonRowTop = ButtonRowTop();
    Panel1 = MakeContentPanel(this);

    Chart = new TChartView(Panel1);
    Chart->setGeometry(QRect(QPoint(kMargin, kMargin), qvol::kChartPictureSize));
    LabelDay = new TLabel(Panel1, QStringLiteral("LabelDay"));
    LabelDay->setGeometry(kMargin + 10, Chart->geometry().bottom() + 8, Chart->width() - 20, 22);

    // "Закрыть", as in the statistics window.
    const QRect place(width() - 2 - 12 - 145, buttonRowTop + 9, 145, 49);
    MakePictureButton(this, place, Image2, QStringLiteral("Image2"), BtnOK, QStringLiteral("BtnOK"), tr("Закрыть"),
                      QStringLiteral("QVOL_BUTTON_1"), QStringLiteral("QVOL_BUTTON_2"));
    connect(BtnOK, &TLabel::clicked, this, &QWidget::hide);

    // This is set after LabelDay exists, since DayPointed writes to it.
    Chart->pointed = [this](int day) { DayPointed(day); };
}

TFormChart::~TFormChart() = default;

void TFormChart::ShowChart(const QString &adapter, const QDate &from, const QDate &to)
{
    ShowChartOf(qvol::TRegistry::DefaultHivePath(), adapter, from, to);
}

void TFormChart::ShowChartOf(const QString &hivePath, const QString &adapter, const QDate &from, const QDate &to)
{
    qvol::ChartData data;
    // Any std::exception from reading ends in an empty chart that keeps the adapter and period,
    // with the exception's text shown and logged.
    try {
        data = qvol::ReadChartData(hivePath, adapter, from, to);
    } catch (const std::exception &e) {
        // The store cannot be used: an empty chart, and the reason.
        const QString text = QString::fromUtf8(e.what());
        qCWarning(lcQvol) << "chart:" << text;
        ShowMessage(text, MsgKind::Error);
        data = qvol::ChartData{adapter, from, to, {}, {}, {}};
    }
    for (const QString &problem : data.problems)
        qCWarning(lcQvol).noquote() << problem;
    // `to` is the day after the last one, so the caption names to−1 as the last day.
    const QString caption = qvol::ChartCaptionText(adapter, from, to.addDays(-1));
    m_chart = std::make_unique<qvol::TrafficChart>(std::move(data));
    Chart->SetChart(m_chart.get(), caption);
    // SetChart's Point(-1) calls `pointed` only when the day changes, so the label text is set
    // here explicitly.
    DayPointed(-1);
    show();
    raise();
    activateWindow();
}

void TFormChart::DayPointed(int day)
{
    if (!m_chart)
        return;
    const qvol::ChartData &data = m_chart->data();
    // With days present the label shows a hint. With none it says either that the period exceeds
    // kMaxChartDays or that it holds no day.
    if (day < 0 || size_t(day) >= data.days.size()) {
        if (!data.days.empty())
            LabelDay->setText(tr("Наведите указатель на столбец, чтобы увидеть цифры дня."));
        else if (data.from.isValid() && data.to.isValid() && data.from.daysTo(data.to) > qvol::kMaxChartDays)
            LabelDay->setText(tr("Период слишком длинный: график рисует не больше %1 дней.").arg(qvol::kMaxChartDays));
        else
            LabelDay->setText(tr("В периоде нет ни одного дня: выберите конец периода позже его начала."));
        return;
    }
    const qvol::ChartDay &d = data.days[size_t(day)];
    qint64 total = 0;
    // Damaged records can hold extreme values. The sum overflows only when both amounts share a
    // sign, so it is saturated toward the sign of `received`.
    if (__builtin_add_overflow(d.received, d.sent, &total))
        total = d.received > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    QString text = tr("%1: получено %2, отправлено %3, всего %4")
                       .arg(d.date.toString(QStringLiteral("dd.MM.yyyy")), qvol::VolumeText(d.received),
                            qvol::VolumeText(d.sent), qvol::VolumeText(total));
    // Marks a day whose stored value existed but could not be read, so its zero is not taken for a
    // real amount.
    if (d.unreadable)
        text += tr(" (часть значений не прочитана)");
    LabelDay->setText(text);
}
