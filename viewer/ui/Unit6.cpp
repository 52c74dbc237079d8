#include "viewer/ui/Unit6.h"

#include "platform/Log.h"
#include "platform/ui/Dialogs.h"
#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/AdapterChoice.h"
#include "traffic/ui/AdapterLists.h"
#include "viewer/RegTransfer.h"
#include "viewer/StatisticsSummary.h"
#include "viewer/Texts.h"

#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QShowEvent>

using namespace qvol::ui;

namespace {

constexpr quint32 kSeparator = 0xCDCDCD;
constexpr int kValueWidth = 233;
const QString kDialogFileName = QStringLiteral("Statistics1");

TForm6::FileDialogHook &fileDialogHook()
{
    static TForm6::FileDialogHook hook;
    return hook;
}

// A caption at the left of the panel and its value right-aligned in the
// value column, on one row.
void MakeRow(QWidget *panel, int y, TLabel *&caption, const QString &captionName, const QString &text, TLabel *&value,
             const QString &valueName)
{
    const int right = panel->width() - 18;
    caption = new TLabel(panel, captionName, text);
    caption->setGeometry(18, y, right - 18, 20);
    value = new TLabel(panel, valueName, TForm6::tr("Нет данных"));
    value->setGeometry(right - kValueWidth, y, kValueWidth, 20);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

// A focus frame: a rectangle behind the control, one pixel beyond it to the
// left and above and two to the right and below.
TShape *MakeFrame(QWidget *panel, const QString &name, QWidget *control)
{
    auto *frame = new TShape(panel, name, colors::kFocusOff);
    frame->setGeometry(control->geometry().adjusted(-1, -1, 2, 2));
    AttachFocusFrame(control, frame);
    return frame;
}

QDateEdit *MakePicker(QWidget *panel, const QString &name, const QRect &place)
{
    auto *picker = new QDateEdit(panel);
    picker->setObjectName(name);
    picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    picker->setCalendarPopup(true);
    picker->setFrame(false);
    picker->setGeometry(place);
    return picker;
}

QFileDialog *MakeFileDialog(QWidget *parent, const QString &name, const QString &title, QFileDialog::AcceptMode mode)
{
    auto *dialog = new QFileDialog(parent, title, QDir::homePath());
    dialog->setObjectName(name);
    dialog->setAcceptMode(mode);
    // Neither dialog insists on an existing file or asks before replacing
    // one: the import reports a file it cannot read.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilters(
        {TForm6::tr("Файл статистики Quorvane Ostrelink (.qvolstat) (*.qvolstat)"), TForm6::tr("Все файлы (*.*) (*)")});
    dialog->setDefaultSuffix(QStringLiteral("qvolstat"));
    dialog->selectFile(kDialogFileName);
    return dialog;
}

// The file the user chose, or empty when the dialog was cancelled. The
// dialog offers "Statistics1" again next time.
QString ChooseFile(QFileDialog *dialog)
{
    dialog->selectFile(kDialogFileName);
    const int result = fileDialogHook() ? fileDialogHook()(*dialog) : dialog->exec();
    const QStringList files = dialog->selectedFiles();
    dialog->selectFile(kDialogFileName);
    if (result != QDialog::Accepted || files.isEmpty())
        return QString();
    return files.first();
}

} // namespace

void TForm6::SetFileDialogHook(FileDialogHook hook)
{
    fileDialogHook() = std::move(hook);
}

TForm6::TForm6(qvol::Clock clock, QWidget *parent)
    : TDarkForm(QStringLiteral("Form6"), tr("Сетевая статистика"), QSize(587, 485), parent), m_clock(std::move(clock))
{
    const TitleStrip strip =
        MakeTitleStrip(this, QStringLiteral("WinName"), tr("Сетевая статистика"), QStringLiteral("Image1"));
    WinName = strip.title;
    Image1 = strip.close;
    const int buttonRowTop = ButtonRowTop();
    Panel1 = MakeContentPanel(this);

    // Adapter
    Label14 = new TLabel(Panel1, QStringLiteral("Label14"), tr("Сетевой адаптер:"));
    Label14->setGeometry(18, 16, 140, 24);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false);
    ComboBox1->setGeometry(Panel1->width() - 18 - 2 - 340, 16, 340, 24);
    Shape10 = MakeFrame(Panel1, QStringLiteral("Shape10"), ComboBox1);

    // All time
    MakeRow(Panel1, 58, Label2, QStringLiteral("Label2"), tr("Всего получено данных:"), Label5,
            QStringLiteral("Label5"));
    MakeRow(Panel1, 84, Label3, QStringLiteral("Label3"), tr("Всего отправлено данных:"), Label7,
            QStringLiteral("Label7"));
    MakeRow(Panel1, 110, Label4, QStringLiteral("Label4"), tr("Максимальная скорость получения данных за всё время:"),
            Label6, QStringLiteral("Label6"));
    MakeRow(Panel1, 136, Label16, QStringLiteral("Label16"), tr("Максимальная скорость отправки данных за всё время:"),
            Label15, QStringLiteral("Label15"));

    Shape1 = new TShape(Panel1, QStringLiteral("Shape1"), kSeparator);
    Shape1->setGeometry(18, 172, Panel1->width() - 36, 1);

    // Period
    Label1 = new TLabel(Panel1, QStringLiteral("Label1"), tr("Выберите период для просмотра статистики:"));
    Label1->setGeometry(18, 186, Panel1->width() - 36, 20);
    Label19 = new TLabel(Panel1, QStringLiteral("Label19"), tr("C"));
    Label19->setGeometry(18, 214, 14, 24);
    DateTimePicker1 = MakePicker(Panel1, QStringLiteral("DateTimePicker1"), QRect(36, 214, 120, 24));
    Label20 = new TLabel(Panel1, QStringLiteral("Label20"), tr("по"));
    Label20->setGeometry(168, 214, 22, 24);
    DateTimePicker2 = MakePicker(Panel1, QStringLiteral("DateTimePicker2"), QRect(194, 214, 120, 24));
    Shape8 = MakeFrame(Panel1, QStringLiteral("Shape8"), DateTimePicker1);
    Shape11 = MakeFrame(Panel1, QStringLiteral("Shape11"), DateTimePicker2);
    // The chart of the period, at the right of the pickers.
    LinkChart = new TLabel(Panel1, QStringLiteral("LinkChart"), tr("График"));
    QFont linkFont = LinkChart->font();
    linkFont.setUnderline(true);
    LinkChart->setFont(linkFont);
    LinkChart->adjustSize();
    LinkChart->setGeometry(Panel1->width() - 18 - LinkChart->width(), 214, LinkChart->width(), 24);
    LinkChart->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LinkChart->setCursor(Qt::PointingHandCursor);
    LinkChart->SetFontColor(colors::kFocusOff);
    connect(LinkChart, &TLabel::mouseEnter, LinkChart, [this] { LinkChart->SetFontColor(colors::kOrangeBar); });
    connect(LinkChart, &TLabel::mouseLeave, LinkChart, [this] { LinkChart->SetFontColor(colors::kFocusOff); });
    connect(LinkChart, &TLabel::clicked, this, &TForm6::LinkChartClick);

    MakeRow(Panel1, 256, Label8, QStringLiteral("Label8"), tr("Получено данных за период:"), Label11,
            QStringLiteral("Label11"));
    MakeRow(Panel1, 282, Label9, QStringLiteral("Label9"), tr("Отправлено данных за период:"), Label12,
            QStringLiteral("Label12"));
    MakeRow(Panel1, 308, Label10, QStringLiteral("Label10"), tr("Максимальная скорость получения за период:"), Label13,
            QStringLiteral("Label13"));
    MakeRow(Panel1, 334, Label17, QStringLiteral("Label17"), tr("Максимальная скорость отправки за период:"), Label18,
            QStringLiteral("Label18"));

    // Button row
    const int buttonTop = buttonRowTop + 9;
    MakePictureButton(this, QRect(14, buttonTop, 145, 49), Image3, QStringLiteral("Image3"), BtnExport,
                      QStringLiteral("BtnExport"), tr("Экспорт"), QStringLiteral("QVOL_BUTTON_3"),
                      QStringLiteral("QVOL_BUTTON_4"));
    MakePictureButton(this, QRect((width() - 145) / 2, buttonTop, 145, 49), Image4, QStringLiteral("Image4"), BtnImport,
                      QStringLiteral("BtnImport"), tr("Импорт"), QStringLiteral("QVOL_BUTTON_3"),
                      QStringLiteral("QVOL_BUTTON_4"));
    MakePictureButton(this, QRect(width() - 2 - 12 - 145, buttonTop, 145, 49), Image2, QStringLiteral("Image2"), BtnOK,
                      QStringLiteral("BtnOK"), tr("Закрыть"), QStringLiteral("QVOL_BUTTON_1"),
                      QStringLiteral("QVOL_BUTTON_2"));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);

    // SaveDialog1 and OpenDialog1 are made at their first use: a file
    // dialog brings a file system model with two threads of its own and a
    // set of icons, which most runs never need.

    // The period of the start-up day; set only here, so a window reopened on
    // a later day still offers it until the user picks other dates.
    const QDate today = m_clock.Today();
    DateTimePicker1->setDate(today);
    DateTimePicker2->setDate(today.addDays(1));
    m_endKey = qvol::DateKey(today.addDays(1));

    // Wiring
    connect(BtnOK, &TLabel::clicked, this, &TForm6::BtnOKClick);
    connect(BtnExport, &TLabel::clicked, this, &TForm6::BtnExportClick);
    connect(BtnImport, &TLabel::clicked, this, &TForm6::BtnImportClick);
    connect(Timer1, &QTimer::timeout, this, &TForm6::Timer1Timer);
    // A pick in the list recomputes; the settings dialog selecting the
    // stored adapter does not.
    connect(ComboBox1, &QComboBox::activated, this, &TForm6::FormShow);
    for (QDateEdit *picker : {DateTimePicker1, DateTimePicker2}) {
        connect(picker, &QDateEdit::dateChanged, this, &TForm6::FormShow);
        // A click lands on the picker's arrow or on the text inside it.
        picker->installEventFilter(this);
        if (auto *text = picker->findChild<QLineEdit *>())
            text->installEventFilter(this);
    }
}

void TForm6::showEvent(QShowEvent *event)
{
    TDarkForm::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

bool TForm6::eventFilter(QObject *watched, QEvent *event)
{
    // A click on a date picker recomputes, as a change does.
    const bool picker = watched == DateTimePicker1 || watched == DateTimePicker2 ||
                        (watched->parent() == DateTimePicker1 || watched->parent() == DateTimePicker2);
    if (picker && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        FormShow();
    return TDarkForm::eventFilter(watched, event);
}

void TForm6::FormShow()
{
    const QString startKey = qvol::DateKey(DateTimePicker1->date());
    const QString adapter = ComboBox1->currentText();
    try {
        qvol::StatisticsSummary summary(qvol::TRegistry::DefaultHivePath());
        const qvol::StatTexts all = qvol::TotalsTexts(summary.AllTime(adapter));
        Label5->setText(all.InData);
        Label7->setText(all.OutData);
        Label6->setText(all.MaxInSpeed);
        Label15->setText(all.MaxOutSpeed);

        m_endKey = qvol::PeriodEndKey(startKey, qvol::DateKey(DateTimePicker2->date()));
        Timer1->start();
        const qvol::StatTexts period = qvol::TotalsTexts(summary.Period(startKey, m_endKey, adapter));
        Label11->setText(period.InData);
        Label12->setText(period.OutData);
        Label13->setText(period.MaxInSpeed);
        Label18->setText(period.MaxOutSpeed);
    } catch (const std::exception &e) {
        // The figures not yet set keep their texts; the next computation
        // starts afresh.
        const QString text = QString::fromUtf8(e.what());
        qCWarning(lcQvol) << "statistics:" << text;
        ShowMessage(text, MsgKind::Error);
    }
}

void TForm6::Timer1Timer()
{
    Timer1->stop();
    const auto f = qvol::SplitDateKey(m_endKey);
    if (!f)
        return;
    // Showing the end that the computation used is no change by the user.
    const QSignalBlocker blocker(DateTimePicker2);
    DateTimePicker2->setDate(QDate(f->year, f->month, f->day));
    DateTimePicker2->update();
}

void TForm6::BtnOKClick()
{
    hide();
}

void TForm6::LinkChartClick()
{
    // The period of the figures: an end before the start is the day after
    // it, as the computation takes it.
    const QDate from = DateTimePicker1->date();
    const QDate end = DateTimePicker2->date();
    Q_EMIT chartRequested(ComboBox1->currentText(), from, end < from ? from.addDays(1) : end);
}

void TForm6::BtnExportClick()
{
    if (!SaveDialog1)
        SaveDialog1 = MakeFileDialog(this, QStringLiteral("SaveDialog1"),
                                     tr("Укажите путь, куда нужно сохранить файл статистики Quorvane Ostrelink"),
                                     QFileDialog::AcceptSave);
    const QString file = ChooseFile(SaveDialog1);
    if (file.isEmpty())
        return;
    QString failure; // for the user
    QString cause;   // for the log
    try {
        if (!qvol::ExportKeyToFile(qvol::TRegistry::DefaultHivePath(), qvol::layout::kStatisticsKey, file)) {
            failure = tr("статистики ещё нет.");
            cause = QStringLiteral("no statistics yet");
        }
    } catch (const qvol::RegFileError &e) {
        failure = qvol::RegFileErrorText(e);
        cause = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        failure = cause = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        qCWarning(lcQvol) << "statistics export to" << file << "failed:" << cause;
        ShowMessage(tr("Экспорт сетевой статистики в файл «%1» не выполнен: %2").arg(file, failure), MsgKind::Error);
        return;
    }
    ShowMessage(tr("Экспорт сетевой статистики успешно выполнен!"), MsgKind::Information);
}

void TForm6::BtnImportClick()
{
    if (!OpenDialog1)
        OpenDialog1 = MakeFileDialog(this, QStringLiteral("OpenDialog1"),
                                     tr("Укажите путь к файлу статистики Quorvane Ostrelink"), QFileDialog::AcceptOpen);
    const QString file = ChooseFile(OpenDialog1);
    if (file.isEmpty())
        return;
    QString failure; // for the user
    QString cause;   // for the log
    try {
        const qvol::ImportPlan plan = qvol::PlanImportFile(file, qvol::ImportScope::Statistics);
        qvol::ApplyImport(qvol::TRegistry::DefaultHivePath(), plan);
    } catch (const qvol::RegFileError &e) {
        failure = qvol::RegFileErrorText(e);
        cause = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        failure = cause = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        qCWarning(lcQvol) << "statistics import from" << file << "failed:" << cause;
        failure[0] = failure[0].toUpper();
        ShowMessage(
            tr("Импорт сетевой статистики из файла «%1» не выполнен, статистика не изменена.\n%2").arg(file, failure),
            MsgKind::Error);
        return;
    }
    ShowMessage(tr("Импорт сетевой статистики успешно выполнен!"), MsgKind::Information);
    // The figures follow the imported records at once.
    if (isVisible())
        FormShow();
}

void TForm6::ShowAdapterChoice(const qvol::AdapterChoice &choice)
{
    qvol::ui::ShowAdapterChoice(ComboBox1, choice);
    // An open window shows the figures of what it selects now (until the
    // adapter appeared they were those of no adapter).
    connect(&choice, &qvol::AdapterChoice::chosenAppeared, this, [this] {
        if (isVisible())
            FormShow();
    });
}
