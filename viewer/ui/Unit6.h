// The statistics window: an adapter's received and sent data and peak
// speeds over every recorded day and over a chosen period, and the export
// and import of the statistics.
#pragma once

#include "platform/Clock.h"
#include "platform/ui/Widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QTimer>

#include <functional>

namespace qvol {
class AdapterChoice;
}

class TForm6 : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    // The clock gives the day whose period the window offers first.
    explicit TForm6(qvol::Clock clock = qvol::Clock::System(), QWidget *parent = nullptr);

    // Runs a file dialog instead of its modal loop (tests): answers
    // QDialog::Accepted with a file selected in it, or Rejected. An empty
    // hook restores the dialog.
    using FileDialogHook = std::function<int(QFileDialog &dialog)>;
    static void SetFileDialogHook(FileDialogHook hook);

    // The adapter list shows choice from now on: every adapter listed, the
    // one each load of the settings asks for selected (letter case ignored;
    // none while it is not listed), and selected when it appears unless the
    // user picked another here. A selection made here changes no setting.
    void ShowAdapterChoice(const qvol::AdapterChoice &choice);

Q_SIGNALS:
    // The link "График": the chart of the adapter shown and of the period
    // the figures cover (from `from` up to, not including, `to`).
    void chartRequested(const QString &adapter, const QDate &from, const QDate &to);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The computation: all-time and period figures of the chosen adapter.
    void FormShow();
    void Timer1Timer();
    void BtnExportClick();
    void BtnImportClick();
    void BtnOKClick();
    void LinkChartClick();

    qvol::ui::TLabel *WinName = nullptr; // title, drags the window
    qvol::ui::TImage *Image1 = nullptr;  // close image
    qvol::ui::TShape *Panel1 = nullptr;  // light content panel
    qvol::ui::TLabel *Label14 = nullptr;
    QComboBox *ComboBox1 = nullptr; // adapters, sorted
    qvol::ui::TShape *Shape10 = nullptr;
    qvol::ui::TLabel *Label2 = nullptr, *Label5 = nullptr;   // all-time received
    qvol::ui::TLabel *Label3 = nullptr, *Label7 = nullptr;   // all-time sent
    qvol::ui::TLabel *Label4 = nullptr, *Label6 = nullptr;   // all-time peak receive speed
    qvol::ui::TLabel *Label16 = nullptr, *Label15 = nullptr; // all-time peak send speed
    qvol::ui::TShape *Shape1 = nullptr;                      // line between the two blocks
    qvol::ui::TLabel *Label1 = nullptr;
    qvol::ui::TLabel *Label19 = nullptr, *Label20 = nullptr;
    QDateEdit *DateTimePicker1 = nullptr; // start of the period
    QDateEdit *DateTimePicker2 = nullptr; // the day after the period
    qvol::ui::TShape *Shape8 = nullptr, *Shape11 = nullptr;
    qvol::ui::TLabel *LinkChart = nullptr;                   // "График"
    qvol::ui::TLabel *Label8 = nullptr, *Label11 = nullptr;  // period received
    qvol::ui::TLabel *Label9 = nullptr, *Label12 = nullptr;  // period sent
    qvol::ui::TLabel *Label10 = nullptr, *Label13 = nullptr; // period peak receive speed
    qvol::ui::TLabel *Label17 = nullptr, *Label18 = nullptr; // period peak send speed
    qvol::ui::TImage *Image3 = nullptr;
    qvol::ui::TLabel *BtnExport = nullptr;
    qvol::ui::TImage *Image4 = nullptr;
    qvol::ui::TLabel *BtnImport = nullptr;
    qvol::ui::TImage *Image2 = nullptr;
    qvol::ui::TLabel *BtnOK = nullptr;
    QTimer *Timer1 = nullptr;
    QFileDialog *SaveDialog1 = nullptr;
    QFileDialog *OpenDialog1 = nullptr;

    qvol::Clock m_clock;
    QString m_endKey; // the end of the period that the last computation used
};
