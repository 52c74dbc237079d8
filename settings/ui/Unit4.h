// The settings dialog. It also owns the adapter lists: the text of
// ComboBox1 is the adapter the sampler measures.
#pragma once

#include "platform/ui/Widgets.h"
#include "settings/SwitchAnimation.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <mutex>

class TForm4 : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    explicit TForm4(QWidget *parent = nullptr);

    // The two switches as they stand: on or off, the frame shown, the one
    // animating.
    const qvol::settings::SwitchAnimation &SwitchState() const { return Switches; }
    // The default adapter of the last enumeration (at construction, then at
    // every change of the network); used where nothing is stored or chosen.
    QString DefaultAdapter() const { return DefaultAdapterName; }

    // The adapter whose traffic is counted: the list's selection, else the
    // adapter the last load asked for while it is not listed (an interface
    // that comes up later), else the default adapter of now.
    QString ChosenAdapter() const;
    // ChosenAdapter() as of its last change; safe to ask from the worker
    // threads (the sampler asks at every cycle).
    QString PublishedChosenAdapter() const;
    // The names the dialog lists, in their order.
    QStringList ListedAdapters() const;
    // The adapter the last load asked for (it may not be listed).
    QString LoadedAdapter() const { return m_wantedAdapter; }
    // Whether the dialog lists exactly this name.
    bool ListsAdapter(const QString &name) const;
    // Lists an interface that appeared; selects it only when the list has
    // no selection and it is the adapter the last load asked for.
    void AddAdapter(const QString &name);
    // The interfaces, their addresses or routes changed: the default adapter
    // is decided again (it is used where nothing is stored).
    void NetworkChanged();

    // Shows the stored settings (run at every showing).
    void LoadSettings();

Q_SIGNALS:
    // The stored settings were loaded; they ask for this adapter.
    void adapterLoaded(const QString &name);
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
    QString DefaultAdapterName;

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

    void FillAdapterLists();
    void PublishChosenAdapter();
    void ShowSwitchFrame(int sw);
    void Edit1Edited(const QString &text);

    QString m_wantedAdapter;       // the adapter the last load asked for
    QString m_edit1Before;         // Edit1's text before the user's last edit
    bool m_boxDuringPress = false; // a message box took the press on OK
    mutable std::mutex m_publishedMutex;
    QString m_publishedAdapter; // guarded by m_publishedMutex
};
