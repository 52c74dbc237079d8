/*
 * Builds and fills the connection-quality window. The constructor lays out the period switch, a
 * custom timeline widget, axis labels, a read-error overlay, the figure labels, the outage list
 * and two buttons, then installs a default history source and selects the day period. Reload is
 * the one path that reads data: it derives a minute-aligned [from, to) window from the clock and
 * period, asks m_source for it, and hands the result to the timeline's buckets, the figures and
 * the outage list. It runs on show, on a period or source change while visible, and each minute
 * from RefreshTimer. Hiding stops the timer and frees rows and buckets.
 */
#include "probe/ui/ConnectionQuality.h"

#include "platform/Log.h"
#include "platform/OutputFile.h"
#include "platform/Texts.h"
#include "platform/ui/Dialogs.h"
#include "probe/ProbeState.h"
#include "store/ConnectionHistory.h"
#include "store/Registry.h"
#include "store/Texts.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace qvol;
using namespace qvol::ui;

namespace {

constexpr quint32 kDimText = 0x606060;
constexpr quint32 kSeparator = 0xCDCDCD;
constexpr quint32 kNoData = 0xB4B4B4;
constexpr quint32 kChartBack = 0xFFFFFF;
constexpr quint32 kGrid = 0xE2E2E2;
constexpr quint32 kMedianLine = 0x0978E8; // the orange of the bars
constexpr quint32 kMaxArea = 0xF5D9C2;    // a pale blue
constexpr quint32 kLossMark = probe_color::kDisconnected;
constexpr int kBandHeight = 22;
constexpr int kBandGap = 6;
constexpr qint64 kRefreshMs = 60'000;

const QString kDateTime = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// A function-local static, so one hook is shared by every form and set through SetSaveFileHook. It
// is empty by default, and then exportCsv falls back to the file dialog.
std::function<QString(QWidget *)> &saveFileHook()
{
    static std::function<QString(QWidget *)> hook;
    return hook;
}

// Month is a fixed 30 days (2 592 000 s), not a calendar month. The return after the switch gives
// one day for a value outside the enum.
qint64 periodSeconds(TQualityForm::Period p)
{
    switch (p) {
    case TQualityForm::Period::Day: return 24 * 3600;
    case TQualityForm::Period::Week: return 7 * 24 * 3600;
    case TQualityForm::Period::Month: return 30 * 24 * 3600;
    }
    return 24 * 3600;
}

// NoData, and any value outside the enumerators, falls through to kNoData.
quint32 bandColour(BandState s)
{
    switch (s) {
    case BandState::Connected: return probe_color::kConnected;
    case BandState::DnsError: return probe_color::kDnsError;
    case BandState::Disconnected: return probe_color::kDisconnected;
    case BandState::NoData: break;
    }
    return kNoData;
}

// A round upper bound for the round-trip axis: 1, 2 or 5 times a power of ten.
double niceCeiling(double v)
{
    // Anything at or below 10 ms gives 10. That includes the 0 left when no bucket has a round
    // trip, so yOf in paintEvent never divides by zero.
    if (v <= 10)
        return 10;
    // p is the power of ten at or below v. For v = 230, log10 is about 2.36, floor gives 2 and p =
    // 100. The loop rejects 100 and 200 and returns 500.
    const double p = std::pow(10.0, std::floor(std::log10(v)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= v)
            return m * p;
    return 10 * p;
}

} // namespace

namespace qvol::ui {

// The state band (top) and the round-trip chart (below) over one time axis,
// one bucket a pixel column; the pointer's bucket goes to onHover (-1: left).
class HistoryTimeline : public QWidget {
public:
    // Mouse tracking makes mouseMoveEvent fire with no button held, which hover needs.
    // WA_OpaquePaintEvent is correct only because paintEvent starts by filling the whole rect.
    explicit HistoryTimeline(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("Timeline"));
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // The axis top is the largest rttMaxMs rounded up by niceCeiling. Buckets with a negative
    // rttMaxMs (no round trip) do not raise it, and an empty vector gives 10.
    void SetBuckets(std::vector<HistoryBucket> buckets)
    {
        m_buckets = std::move(buckets);
        m_top = 0;
        for (const HistoryBucket &b : m_buckets)
            m_top = std::max(m_top, double(b.rttMaxMs));
        m_top = niceCeiling(m_top);
        update();
    }
    const std::vector<HistoryBucket> &buckets() const { return m_buckets; }
    double axisTop() const { return m_top; }
    std::function<void(int)> onHover;

protected:
    // The inverse of x0 in paintEvent: the column is scaled by the bucket count over the width.
    // With 300 buckets over 600 px, x = 301 gives 301 * 300 / 600 = 150. The qint64 product avoids
    // int overflow. It returns -1 outside the widget or with no buckets, which showHover treats as
    // the pointer having left.
    int bucketAt(int x) const
    {
        if (m_buckets.empty() || x < 0 || x >= width())
            return -1;
        return int(qint64(x) * qint64(m_buckets.size()) / width());
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (onHover)
            onHover(bucketAt(e->position().toPoint().x()));
    }
    // Sends -1 so the hover line goes back to its prompt when the pointer leaves.
    void leaveEvent(QEvent *) override
    {
        if (onHover)
            onHover(-1);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), VclColor(colors::kPanel));
        const int n = int(m_buckets.size());
        const int w = width();
        // x0(i) is the left edge of bucket i, and x0(n) equals w, so the buckets tile the width
        // exactly. Three buckets over 100 px give edges 0, 33, 66, 100. max(1, n) keeps the
        // division defined when there are no buckets.
        const auto x0 = [&](int i) { return int(qint64(i) * w / std::max(1, n)); };
        // The band.
        for (int i = 0; i < n; ++i)
            p.fillRect(QRect(x0(i), 0, std::max(1, x0(i + 1) - x0(i)), kBandHeight),
                       VclColor(bandColour(m_buckets[size_t(i)].Band())));
        // The chart.
        const QRect chart(0, kBandHeight + kBandGap, w, height() - kBandHeight - kBandGap);
        p.fillRect(chart, VclColor(kChartBack));
        p.setPen(VclColor(kGrid));
        // Three grid lines at a quarter, half and three quarters of the chart height.
        for (int g = 1; g < 4; ++g) {
            const int y = chart.top() + chart.height() * g / 4;
            p.drawLine(chart.left(), y, chart.right(), y);
        }
        // Shrunk by one pixel, because a 1-px pen outline of the full rect would land past the
        // right and bottom edges.
        p.drawRect(chart.adjusted(0, 0, -1, -1));
        // Maps milliseconds to a y inside 4-px top and bottom margins, and clamps values above
        // m_top to the top margin. With a chart height of 140 and m_top = 200, 50 ms lands at
        // bottom - 4 - 132 * 0.25 = bottom - 37.
        const auto yOf = [&](double ms) {
            return chart.bottom() - 4 - (chart.height() - 8) * std::min(1.0, ms / m_top);
        };
        for (int i = 0; i < n; ++i) {
            const HistoryBucket &b = m_buckets[size_t(i)];
            // A negative rttMaxMs marks a bucket with no round trip; it gets no area. Otherwise
            // the area is filled from the bucket's maximum down to the baseline 4 px above the
            // bottom.
            if (b.rttMaxMs >= 0) {
                const int top = int(yOf(double(b.rttMaxMs)));
                p.fillRect(QRect(x0(i), top, std::max(1, x0(i + 1) - x0(i)), chart.bottom() - 4 - top + 1),
                           VclColor(kMaxArea));
            }
        }
        QPainterPath median;
        bool drawing = false;
        for (int i = 0; i < n; ++i) {
            const HistoryBucket &b = m_buckets[size_t(i)];
            // A bucket without a median ends the current stretch. The next point then starts a new
            // subpath with moveTo, so the curve shows a gap instead of joining across missing
            // data.
            if (!b.rttMedianMs) {
                drawing = false;
                continue;
            }
            // Each point sits at the horizontal middle of its bucket's columns.
            const QPointF pt((x0(i) + x0(i + 1)) / 2.0, yOf(*b.rttMedianMs));
            if (drawing)
                median.lineTo(pt);
            else
                median.moveTo(pt);
            drawing = true;
        }
        // Antialiasing is on only for the curve. It is switched off again so that the rectangular
        // loss marks drawn next keep hard edges.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(VclColor(kMedianLine), 1.5));
        p.drawPath(median);
        p.setRenderHint(QPainter::Antialiasing, false);
        // Losses: a mark at the foot of the chart.
        for (int i = 0; i < n; ++i)
            if (m_buckets[size_t(i)].lost > 0)
                p.fillRect(QRect(x0(i), chart.bottom() - 3, std::max(2, x0(i + 1) - x0(i)), 4), VclColor(kLossMark));
        p.setPen(VclColor(kDimText));
        p.setFont(UiFont(11));
        // The axis-top label is drawn last, in the chart's top-left corner, so it stays above the
        // areas and the curve.
        p.drawText(chart.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop,
                   TQualityForm::tr("%1 мс").arg(qRound64(m_top)));
    }

private:
    std::vector<HistoryBucket> m_buckets;
    // Starts at 10, niceCeiling's floor, so a paint before any SetBuckets still has a nonzero
    // scale.
    double m_top = 10;
};

} // namespace qvol::ui

namespace {

// Lays out a caption on the left and a bold, right-aligned value in a fixed 110-px column at the
// right of width w. Only the value label is returned; the form keeps it and fills it in
// showFigures. Both labels are parented to the panel.
TLabel *MakeFigure(QWidget *panel, int x, int y, int w, const QString &captionName, const QString &caption,
                   const QString &valueName)
{
    auto *c = new TLabel(panel, captionName, caption);
    c->setGeometry(x, y, w - 110, 22);
    auto *v = new TLabel(panel, valueName, QStringLiteral("—"));
    v->setGeometry(x + w - 110, y, 110, 22);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v->setFont(UiFont(13, true));
    return v;
}

} // namespace

// The hook is process-wide, so this affects every form. An empty hook brings the file dialog back.
void TQualityForm::SetSaveFileHook(SaveFileHook hook)
{
    saveFileHook() = std::move(hook);
}

TQualityForm::TQualityForm(QWidget *parent)
    : TDarkForm(QStringLiteral("QualityForm"), tr("Качество подключения"), QSize(760, 640), parent),
      m_clock(Clock::System())
{
    const TitleStrip strip =
        MakeTitleStrip(this, QStringLiteral("WinName"), tr("Качество подключения"), QStringLiteral("Image1"));
    WinName = strip.title;
    Image1 = strip.close;
    const int buttonRowTop = ButtonRowTop();
    Panel1 = MakeContentPanel(this);
    // Every content widget spans the panel width less an 18-px margin on each side.
    const int inner = Panel1->width() - 36;

    // The period switch.
    auto *periodCaption = new TLabel(Panel1, QStringLiteral("PeriodCaption"), tr("Период:"));
    periodCaption->setGeometry(18, 12, 70, 24);
    const auto periodLabel = [&](const QString &name, const QString &text, int x, Period period) {
        auto *l = new TLabel(Panel1, name, text);
        l->setGeometry(x, 12, 80, 24);
        l->setAlignment(Qt::AlignCenter);
        l->setCursor(Qt::PointingHandCursor);
        // period is captured by value, so each label sets its own period.
        connect(l, &TLabel::clicked, this, [this, period] { SetPeriod(period); });
        return l;
    };
    PeriodDay = periodLabel(QStringLiteral("PeriodDay"), tr("24 часа"), 90, Period::Day);
    PeriodWeek = periodLabel(QStringLiteral("PeriodWeek"), tr("7 дней"), 175, Period::Week);
    PeriodMonth = periodLabel(QStringLiteral("PeriodMonth"), tr("30 дней"), 260, Period::Month);

    Timeline = new HistoryTimeline(Panel1);
    Timeline->setGeometry(18, 46, inner, 170);
    Timeline->onHover = [this](int bucket) { showHover(bucket); };
    AxisStart = new TLabel(Panel1, QStringLiteral("AxisStart"));
    AxisStart->setGeometry(18, 218, inner / 2, 18);
    AxisStart->setFont(UiFont(11));
    AxisStart->SetFontColor(kDimText);
    AxisEnd = new TLabel(Panel1, QStringLiteral("AxisEnd"));
    // inner - inner / 2 absorbs an odd width, so the two axis labels together are exactly inner
    // wide.
    AxisEnd->setGeometry(18 + inner / 2, 218, inner - inner / 2, 18);
    AxisEnd->setFont(UiFont(11));
    AxisEnd->SetFontColor(kDimText);
    AxisEnd->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Why the history could not be read, over the chart (which then has
    // nothing to show): the whole reason, wrapped, its file's path
    // shortened in the middle to the width.
    ReadError = new TLabel(Panel1, QStringLiteral("ReadError"));
    const int chartTop = Timeline->y() + kBandHeight + kBandGap;
    // Placed over the chart part of the timeline, inset 12 px at the sides, 22 px from the chart's
    // top and 8 px from its bottom. The top of the chart, where the axis-top label is drawn, stays
    // in view.
    ReadError->setGeometry(18 + 12, chartTop + 22, inner - 24, Timeline->geometry().bottom() - chartTop - 30);
    ReadError->setWordWrap(true);
    ReadError->setAlignment(Qt::AlignCenter);
    ReadError->SetFontColor(probe_color::kDisconnected);
    // An opaque background in the chart colour keeps the empty chart from showing through the
    // wrapped text.
    QPalette back = ReadError->palette();
    back.setColor(QPalette::Window, VclColor(kChartBack));
    ReadError->setPalette(back);
    ReadError->setAutoFillBackground(true);
    // Pointer events pass through to the timeline underneath, so hovering still works while the
    // error is shown.
    ReadError->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Stays hidden until a read fails; Reload hides it again after a successful read.
    ReadError->hide();
    HoverInfo = new TLabel(Panel1, QStringLiteral("HoverInfo"), tr("Наведите указатель на полосу или график."));
    HoverInfo->setGeometry(18, 238, inner, 22);
    HoverInfo->SetFontColor(kDimText);

    auto *sep = new TShape(Panel1, QStringLiteral("Shape1"), kSeparator);
    sep->setGeometry(18, 266, inner, 1);

    // The figures, two columns.
    const int colW = (inner - 30) / 2;
    // Two columns of width colW, with a 30-px gap between them.
    const int x2 = 18 + colW + 30;
    Availability = MakeFigure(Panel1, 18, 276, colW, QStringLiteral("AvailabilityCaption"),
                              tr("Доступность (время с данными):"), QStringLiteral("Availability"));
    OutageCount = MakeFigure(Panel1, 18, 300, colW, QStringLiteral("OutageCountCaption"), tr("Перерывов связи:"),
                             QStringLiteral("OutageCount"));
    Downtime = MakeFigure(Panel1, 18, 324, colW, QStringLiteral("DowntimeCaption"), tr("Всего без связи:"),
                          QStringLiteral("Downtime"));
    LongestOutage = MakeFigure(Panel1, 18, 348, colW, QStringLiteral("LongestOutageCaption"),
                               tr("Самый долгий перерыв:"), QStringLiteral("LongestOutage"));
    RttMedian = MakeFigure(Panel1, x2, 276, colW, QStringLiteral("RttMedianCaption"), tr("Задержка, медиана:"),
                           QStringLiteral("RttMedian"));
    RttP95 = MakeFigure(Panel1, x2, 300, colW, QStringLiteral("RttP95Caption"), tr("Задержка, 95-й процентиль:"),
                        QStringLiteral("RttP95"));
    Loss =
        MakeFigure(Panel1, x2, 324, colW, QStringLiteral("LossCaption"), tr("Потери пакетов:"), QStringLiteral("Loss"));

    OutageList = new QTreeWidget(Panel1);
    OutageList->setObjectName(QStringLiteral("OutageList"));
    // Fills the rest of the panel down to 12 px above its bottom.
    OutageList->setGeometry(18, 380, inner, Panel1->height() - 380 - 12);
    OutageList->setColumnCount(4);
    OutageList->setHeaderLabels({tr("Начало"), tr("Конец"), tr("Длительность"), tr("Причина")});
    OutageList->setRootIsDecorated(false);
    OutageList->setItemsExpandable(false);
    OutageList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    OutageList->setSelectionBehavior(QAbstractItemView::SelectRows);
    OutageList->setSelectionMode(QAbstractItemView::SingleSelection);
    OutageList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    OutageList->header()->setSectionsMovable(false);
    OutageList->setColumnWidth(0, 150);
    OutageList->setColumnWidth(1, 250);
    OutageList->setColumnWidth(2, 105);
    // The reason column takes whatever width is left after 150 + 250 + 105 px.
    OutageList->header()->setStretchLastSection(true);

    const int buttonTop = buttonRowTop + 9;
    MakePictureButton(this, QRect(14, buttonTop, 145, 49), Image2, QStringLiteral("Image2"), BtnExport,
                      QStringLiteral("BtnExport"), tr("Экспорт"), QStringLiteral("QVOL_BUTTON_3"),
                      QStringLiteral("QVOL_BUTTON_4"));
    MakePictureButton(this, QRect(width() - 2 - 12 - 145, buttonTop, 145, 49), Image3, QStringLiteral("Image3"),
                      BtnClose, QStringLiteral("BtnClose"), tr("Закрыть"), QStringLiteral("QVOL_BUTTON_1"),
                      QStringLiteral("QVOL_BUTTON_2"));
    connect(BtnExport, &TLabel::clicked, this, &TQualityForm::exportCsv);
    // Close only hides the form. hideEvent then stops the timer and frees the data.
    connect(BtnClose, &TLabel::clicked, this, &QWidget::hide);

    RefreshTimer = new QTimer(this);
    RefreshTimer->setObjectName(QStringLiteral("RefreshTimer"));
    RefreshTimer->setInterval(int(kRefreshMs));
    // The timer runs only while the form is visible: showEvent starts it and hideEvent stops it.
    connect(RefreshTimer, &QTimer::timeout, this, &TQualityForm::Reload);

    // Reads from the running recorder when there is one, else from the history file beside the
    // registry hive. Either may throw; Reload catches it.
    m_source = [](qint64 fromSec, qint64 toSec) {
        if (HistoryRecorder *recorder = HistoryRecorder::Current())
            return recorder->Read(fromSec, toSec);
        return ReadHistory(HistoryStore::PathBeside(TRegistry::DefaultHivePath()), fromSec, toSec);
    };
    // The form is not yet visible here, so this only styles the switch. The first read happens in
    // showEvent.
    SetPeriod(Period::Day);
}

void TQualityForm::SetSource(Source source, Clock clock)
{
    m_source = std::move(source);
    m_clock = std::move(clock);
    // While hidden, the new source is first read on the next show.
    if (isVisible())
        Reload();
}

void TQualityForm::SetPeriod(Period period)
{
    m_period = period;
    const std::pair<TLabel *, Period> labels[] = {
        {PeriodDay, Period::Day}, {PeriodWeek, Period::Week}, {PeriodMonth, Period::Month}};
    for (const auto &[label, p] : labels) {
        // The selected period's label is bold and drawn in the bar colour; the others are regular.
        label->setFont(UiFont(13, p == period));
        label->SetFontColor(p == period ? colors::kOrangeBar : colors::kPanelText);
    }
    if (isVisible())
        Reload();
}

void TQualityForm::Reload()
{
    // The period ends at the end of the current minute, so the newest row
    // is in it.
    const qint64 now = m_clock.localNow().toSecsSinceEpoch();
    // Rounds up to the next full minute: 12:34:20 becomes 12:35:00, and a day's window then starts
    // 86 400 s earlier.
    m_toSec = (now / 60 + 1) * 60;
    m_fromSec = m_toSec - periodSeconds(m_period);
    HistoryView view;
    // When the source throws, view stays default-constructed. The timeline, figures and outage
    // list below are still refreshed from it, so a failed read never leaves the previous data on
    // screen.
    try {
        view = m_source(m_fromSec, m_toSec);
        // A successful read removes any earlier error.
        ReadError->hide();
        ReadError->clear();
    } catch (const std::exception &e) {
        qCWarning(lcQvol) << "connection history cannot be read:" << e.what();
        // A HistoryError gives its own text and a file path that showReadError can shorten. Any
        // other exception shows what() as it stands.
        const auto *history = dynamic_cast<const HistoryError *>(&e);
        showReadError(history ? HistoryErrorText(*history) : QString::fromUtf8(e.what()),
                      history ? history->path() : QString());
    }
    m_rows = std::move(view.rows);
    // One bucket per pixel column of the timeline. max(1, ...) keeps the count positive before the
    // widget has a width.
    Timeline->SetBuckets(MakeBuckets(m_rows, m_fromSec, m_toSec, std::max(1, Timeline->width())));
    showFigures(ComputeConnectionFigures(m_rows, view.outages, m_fromSec, m_toSec));
    showOutages(view.outages);
    const QString format = QStringLiteral("dd.MM HH:mm");
    AxisStart->setText(QDateTime::fromSecsSinceEpoch(m_fromSec).toString(format));
    AxisEnd->setText(QDateTime::fromSecsSinceEpoch(m_toSec).toString(format));
}

QString TQualityForm::durationText(qint64 ms) const
{
    // Rounds to the nearest second. 3 725 400 ms gives 3725 s, which shows as 1 h 02 min (3725 /
    // 3600 = 1, 3725 / 60 % 60 = 2). Minutes and seconds are zero-padded to two digits.
    const qint64 s = (ms + 500) / 1000;
    if (s >= 3600)
        return tr("%1 ч %2 мин").arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar(u'0'));
    if (s >= 60)
        return tr("%1 мин %2 с").arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
    return tr("%1 с").arg(s);
}

void TQualityForm::showFigures(const ConnectionFigures &f)
{
    // The Russian locale puts a decimal comma in the percentages.
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    const QString none = tr("нет данных");
    const auto percent = [&](const std::optional<double> &v, int decimals) {
        return v ? ru.toString(*v, 'f', decimals) + QStringLiteral(" %") : none;
    };
    const auto ms = [&](const std::optional<double> &v) { return v ? tr("%1 мс").arg(qRound64(*v)) : none; };
    Availability->setText(percent(ShownAvailability(f, 2), 2));
    OutageCount->setText(QString::number(f.outageCount));
    Downtime->setText(durationText(f.downtimeMs));
    // With no outages, a dash stands in place of a longest duration.
    LongestOutage->setText(f.outageCount ? durationText(f.longestOutageMs) : QStringLiteral("—"));
    RttMedian->setText(ms(f.rttMedianMs));
    RttP95->setText(ms(f.rttP95Ms));
    Loss->setText(percent(ShownLoss(f, 2), 2));
}

void TQualityForm::showOutages(const std::vector<Outage> &outages)
{
    OutageList->clear();
    // Walks the vector back to front, so its last entry appears at the top of the list.
    for (auto it = outages.rbegin(); it != outages.rend(); ++it) {
        // An outage still open has no end time and shows the "continues" text instead.
        QString end = it->open ? tr("продолжается") : QDateTime::fromMSecsSinceEpoch(it->endMs).toString(kDateTime);
        if (it->endedByStop)
            end += tr(" (остановка)");
        const QString kind = it->kind == OutageKind::Dns ? tr("имя не разрешается") : tr("нет ответа");
        auto *item = new QTreeWidgetItem(OutageList, {QDateTime::fromMSecsSinceEpoch(it->startMs).toString(kDateTime),
                                                      end, durationText(it->durationMs), kind});
        if (it->endedByStop)
            item->setToolTip(1, tr("Программа была остановлена во время перерыва: конец — последняя проверка "
                                   "перед остановкой."));
    }
}

void TQualityForm::showHover(int bucket)
{
    const auto &buckets = Timeline->buckets();
    // -1 from the timeline, or an index past buckets that were replaced, resets the prompt.
    if (bucket < 0 || bucket >= int(buckets.size())) {
        HoverInfo->setText(tr("Наведите указатель на полосу или график."));
        return;
    }
    const HistoryBucket &b = buckets[size_t(bucket)];
    const QString from = QDateTime::fromSecsSinceEpoch(b.startSec).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    const QString to = QDateTime::fromSecsSinceEpoch(b.startSec + b.lengthSec).toString(QStringLiteral("HH:mm"));
    // data is the time in the bucket with any recorded state. Zero means the bucket is empty and
    // would divide by zero below.
    const qint64 data = b.msConnected + b.msDisconnected + b.msDns;
    if (data == 0) {
        HoverInfo->setText(tr("%1–%2: нет данных").arg(from, to));
        return;
    }
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    // Availability is the connected share of recorded time: 45 000 ms connected out of 60 000
    // shows 75,0.
    QString text = tr("%1–%2: доступность %3 %").arg(from, to, ru.toString(100.0 * b.msConnected / data, 'f', 1));
    if (b.rttMedianMs)
        text += tr(", задержка %1 мс (макс. %2 мс)").arg(qRound64(*b.rttMedianMs)).arg(b.rttMaxMs);
    text += tr(", потеряно ответов: %1").arg(b.lost);
    HoverInfo->setText(text);
}

void TQualityForm::showReadError(const QString &reason, const QString &path)
{
    QString shown = reason;
    // The path is shortened only when it is given and actually occurs in the reason; otherwise the
    // reason is shown unchanged.
    const qsizetype at = path.isEmpty() ? -1 : reason.indexOf(path);
    if (at >= 0) {
        // The path and what stands glued to it (quotes, a colon) make one
        // word of the wrapped line: that word fits the label's width.
        qsizetype wordStart = at, wordEnd = at + path.size();
        // Widens the path to the whole whitespace-delimited word. In 'cannot open "/a/b.db":
        // denied', the word is "/a/b.db": and its glued parts are the leading quote and the
        // trailing quote-colon.
        while (wordStart > 0 && !reason.at(wordStart - 1).isSpace())
            --wordStart;
        while (wordEnd < reason.size() && !reason.at(wordEnd).isSpace())
            ++wordEnd;
        const QFontMetrics fm = ReadError->fontMetrics();
        const int glued = fm.horizontalAdvance(reason.mid(wordStart, at - wordStart)) +
                          fm.horizontalAdvance(reason.mid(at + path.size(), wordEnd - at - path.size()));
        shown.replace(at, path.size(),
                      fm.elidedText(path, Qt::ElideMiddle, std::max(0, ReadError->contentsRect().width() - glued)));
    }
    ReadError->setText(tr("История подключения не прочитана: %1").arg(shown));
    ReadError->show();
}

void TQualityForm::exportCsv()
{
    QString file;
    // An installed hook replaces the dialog. An empty result, from either the hook or the dialog,
    // means cancelled.
    if (saveFileHook())
        file = saveFileHook()(this);
    else
        file = QFileDialog::getSaveFileName(this, tr("Укажите, куда сохранить историю подключения"),
                                            QDir::homePath() + QStringLiteral("/connection-history.csv"),
                                            tr("Файлы CSV (*.csv)"));
    if (file.isEmpty())
        return;
    // Exports m_rows as the last Reload left them. A failed write is logged with its log text and
    // reported in an error box with the file name.
    if (const OutputError error = WriteOutputFile(file, HistoryCsv(m_rows))) {
        qCWarning(lcQvol) << "connection history export to" << file << "failed:" << OutputErrorLogText(error);
        ShowMessage(tr("Экспорт истории подключения в файл «%1» не выполнен: %2").arg(file, OutputErrorText(error)),
                    MsgKind::Error);
        return;
    }
    ShowMessage(tr("Экспорт истории подключения успешно выполнен!"), MsgKind::Information);
}

void TQualityForm::showEvent(QShowEvent *e)
{
    TDarkForm::showEvent(e);
    // Reads on every show, so the window starts out current; the timer then refreshes it each
    // minute.
    Reload();
    RefreshTimer->start();
}

void TQualityForm::hideEvent(QHideEvent *e)
{
    RefreshTimer->stop();
    // shrink_to_fit releases the vector's capacity as well as its rows, which can be a month of
    // minute rows. Emptying the buckets frees the timeline's copy too. The next show reads
    // everything again.
    m_rows.clear();
    m_rows.shrink_to_fit();
    Timeline->SetBuckets({});
    TDarkForm::hideEvent(e);
}
