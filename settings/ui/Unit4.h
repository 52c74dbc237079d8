// The settings dialog. Its adapter list shows the adapter choice
// (traffic/AdapterChoice.h): a load selects the stored adapter there, and
// what the list selects is the adapter counted until the next load.
#pragma once

#include "platform/ui/Widgets.h"
#include "settings/SwitchAnimation.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

namespace qvol {
class AdapterChoice;
}

class TForm4 : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    // Shows and loads the adapter choice, which outlives the dialog.
    explicit TForm4(qvol::AdapterChoice &adapters, QWidget *parent = nullptr);

    // The two switches as they stand: on or off, the frame shown, the one
    // animating.
    const qvol::settings::SwitchAnimation &SwitchState() const { return Switches; }

    // Shows the stored settings (run at every showing).
    void LoadSettings();

Q_SIGNALS:
    // The user picked an adapter: the figures shown for the old one are void.
    void adapterPicked();
    // The link to the notification rules was clicked.
    void ruleEditorRequested();

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void BtnOKMouseDown(Qt::MouseButton button);
    void BtnOKClick();
    void BtnCancelClick();
    void Image3Click();
    void Parameter1Click();
    void Parameter2Click();
    void ControlsManagerTimer();
    void ComboBox1Change();
    void SoundsExClick();

    qvol::settings::SwitchAnimation Switches;
    qvol::AdapterChoice &m_adapters;

    qvol::ui::TLabel *WinName = nullptr; // title text, drags the window
    qvol::ui::TImage *Image3 = nullptr;  // close
    qvol::ui::TShape *Shape1 = nullptr;  // orange bar under the title
    qvol::ui::TShape *Shape2 = nullptr;  // orange bar above the buttons
    qvol::ui::TShape *Panel1 = nullptr;  // light content panel

    qvol::ui::TImage *Parameter1 = nullptr; // switch: start with the system
    qvol::ui::TLabel *Label2 = nullptr;
    qvol::ui::TImage *Parameter2 = nullptr; // switch: sounds
    qvol::ui::TLabel *Label4 = nullptr;
    qvol::ui::TLabel *SoundsEx = nullptr; // opens the rule editor

    qvol::ui::TLabel *Label5 = nullptr;
    qvol::ui::TShape *Shape10 = nullptr;
    QComboBox *ComboBox1 = nullptr; // the chosen adapter
    qvol::ui::TLabel *Label1 = nullptr;
    qvol::ui::TShape *Shape8 = nullptr;
    QLineEdit *Edit1 = nullptr; // probe server
    qvol::ui::TLabel *Label3 = nullptr;
    qvol::ui::TShape *Shape9 = nullptr;
    QLineEdit *MaskEdit1 = nullptr; // probe time-out, four digits

    qvol::ui::TImage *Image2 = nullptr; // under BtnCancel
    qvol::ui::TLabel *BtnCancel = nullptr;
    qvol::ui::TImage *Image1 = nullptr; // under BtnOK
    qvol::ui::TLabel *BtnOK = nullptr;

    QTimer *ControlsManager = nullptr; // switch animation, 50 ms

    void ComboBox1Selected();
    void ShowSwitchFrame(int sw);
    void Edit1Edited(const QString &text);

    QString m_edit1Before;         // Edit1's text before the user's last edit
    bool m_boxDuringPress = false; // a message box took the press on OK
};
