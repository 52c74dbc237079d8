/*
 * Builds the settings dialog by hand on a TDarkForm with fixed pixel geometry and ties its
 * controls to the settings logic. A 50 ms timer animates the two image switches through
 * SwitchAnimation. The adapter list stays bound to the shared AdapterChoice, the server field
 * keeps only digits and dots, and the time-out field takes a digit mask. Settings are loaded at
 * construction and at each show the application asks for. Pressing OK saves, and releasing it
 * closes the dialog unless the save raised a message box.
 */
#include "settings/ui/Unit4.h"

#include "platform/ui/Dialogs.h"
#include "settings/SettingsLogic.h"
#include "settings/Texts.h"
#include "store/Settings.h"
#include "traffic/AdapterChoice.h"
#include "traffic/ui/AdapterLists.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QShowEvent>

using namespace qvol::ui;
using qvol::settings::SwitchAnimation;

namespace {

constexpr quint32 kLinkBlue = 0xD68038;

} // namespace

TForm4::TForm4(qvol::AdapterChoice &adapters, QWidget *parent)
    : TDarkForm(QStringLiteral("Form4"), tr("Параметры QVOL"), QSize(553, 390), parent), m_adapters(adapters)
{
    // Title strip
    WinName = new TLabel(this, QStringLiteral("WinName"), tr("Параметры Quorvane Ostrelink"));
    // The title leaves room for the 40 px close image and the 2 px border: with the 553 px form it
    // is 553 - 56 = 497 px wide.
    WinName->setGeometry(14, 2, width() - 2 - 40 - 14, 38);
    WinName->setFont(UiFont(16));
    WinName->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Image3 = new TImage(this, QStringLiteral("Image3"));
    Image3->setGeometry(width() - 2 - 40, 2, 40, 40);
    Image3->setCursor(Qt::PointingHandCursor);
    Image3->SetHoverBitmaps(QStringLiteral("QVOL_CLOSE_1"), QStringLiteral("QVOL_CLOSE_2"));
    Shape1 = new TShape(this, QStringLiteral("Shape1"), colors::kOrangeBar);
    Shape1->setGeometry(2, 42, width() - 4, 3);

    // Content panel: light background, dark text
    Panel1 = new TShape(this, QStringLiteral("Panel1"), colors::kPanel);
    Panel1->setGeometry(2, 45, width() - 4, 273);
    QPalette pp = Panel1->palette();
    pp.setColor(QPalette::Window, VclColor(colors::kPanel));
    pp.setColor(QPalette::WindowText, VclColor(colors::kPanelText));
    Panel1->setPalette(pp);

    // The switch images and the fields below are children of Panel1, so their coordinates count
    // from the panel's corner.
    Parameter1 = new TImage(Panel1, QStringLiteral("Parameter1"));
    Parameter1->setGeometry(18, 10, 32, 32);
    Label2 = new TLabel(Panel1, QStringLiteral("Label2"), tr("Запуск с Windows"));
    Label2->setGeometry(60, 10, 300, 32);
    Parameter2 = new TImage(Panel1, QStringLiteral("Parameter2"));
    Parameter2->setGeometry(18, 48, 32, 32);
    Label4 = new TLabel(Panel1, QStringLiteral("Label4"), tr("Включить звуковые оповещения"));
    Label4->setGeometry(60, 48, 300, 32);
    SoundsEx = new TLabel(Panel1, QStringLiteral("SoundsEx"), tr("Настройка дополнительных оповещений"));
    SoundsEx->setGeometry(60, 80, 320, 20);
    SoundsEx->SetFontColor(kLinkBlue);
    // The image and the label of each switch, and the link, all answer clicks, so each shows the
    // hand cursor.
    for (QWidget *w :
         {static_cast<QWidget *>(Parameter1), static_cast<QWidget *>(Label2), static_cast<QWidget *>(Parameter2),
          static_cast<QWidget *>(Label4), static_cast<QWidget *>(SoundsEx)})
        w->setCursor(Qt::PointingHandCursor);

    Label5 = new TLabel(Panel1, QStringLiteral("Label5"), tr("Сетевой адаптер для сбора статистики"));
    Label5->setGeometry(18, 110, 400, 20);
    Shape10 = new TShape(Panel1, QStringLiteral("Shape10"), colors::kFocusOff);
    Shape10->setGeometry(18, 131, 320, 28);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false);
    // The list sits 2 px inside Shape10 on each side (20 vs 18, 316 vs 320). The two edits sit in
    // Shape8 and Shape9 the same way.
    ComboBox1->setGeometry(20, 133, 316, 24);

    Label1 = new TLabel(Panel1, QStringLiteral("Label1"), tr("IP-адрес сервера для проверки соединения"));
    Label1->setGeometry(18, 165, 400, 20);
    Shape8 = new TShape(Panel1, QStringLiteral("Shape8"), colors::kFocusOff);
    Shape8->setGeometry(18, 186, 320, 28);
    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFrame(false);
    Edit1->setGeometry(20, 188, 316, 24);

    Label3 = new TLabel(Panel1, QStringLiteral("Label3"), tr("Время ожидания ответа от сервера (в мс)"));
    Label3->setGeometry(18, 220, 400, 20);
    Shape9 = new TShape(Panel1, QStringLiteral("Shape9"), colors::kFocusOff);
    Shape9->setGeometry(18, 241, 80, 28);
    MaskEdit1 = new QLineEdit(Panel1);
    MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
    MaskEdit1->setFrame(false);
    MaskEdit1->setInputMask(qvol::settings::TimeoutFieldMask());
    // The default time-out shows until LoadSettings puts in the stored one.
    MaskEdit1->setText(qvol::settings::TimeoutFieldText(qvol::setting::kTimeout.defaultValue));
    MaskEdit1->setGeometry(20, 243, 76, 24);

    AttachFocusFrame(Edit1, Shape8);
    AttachFocusFrame(MaskEdit1, Shape9);
    AttachFocusFrame(ComboBox1, Shape10);

    // Button row
    Shape2 = new TShape(this, QStringLiteral("Shape2"), colors::kOrangeBar);
    Shape2->setGeometry(2, 318, width() - 4, 3);
    // OK sits 12 px from the right border: x = 553 - 2 - 12 - 145 = 394. Cancel is 8 px further
    // left, at 394 - 153 = 241.
    const QRect okRect(width() - 2 - 12 - 145, 330, 145, 49);
    const QRect cancelRect = okRect.translated(-145 - 8, 0);
    Image2 = new TImage(this, QStringLiteral("Image2"));
    Image2->setGeometry(cancelRect);
    Image2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image2->LoadBitmap(QStringLiteral("QVOL_BUTTON_3"));
    BtnCancel = new TLabel(this, QStringLiteral("BtnCancel"), tr("Отмена"));
    BtnCancel->setGeometry(cancelRect);
    Image1 = new TImage(this, QStringLiteral("Image1"));
    Image1->setGeometry(okRect);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->LoadBitmap(QStringLiteral("QVOL_BUTTON_1"));
    BtnOK = new TLabel(this, QStringLiteral("BtnOK"), tr("ОК"));
    BtnOK->setGeometry(okRect);
    // The labels carry the text and take the mouse. raise keeps them above the button images that
    // share their rectangles, whose bitmaps change on hover.
    for (TLabel *b : {BtnOK, BtnCancel}) {
        b->setAlignment(Qt::AlignCenter);
        b->setFont(UiFont(14));
        b->setCursor(Qt::PointingHandCursor);
        b->raise();
    }

    ControlsManager = new QTimer(this);
    ControlsManager->setObjectName(QStringLiteral("ControlsManager"));
    // Each tick shows one frame, so a five-frame transition lasts about 250 ms.
    ControlsManager->setInterval(50);

    // Wiring
    connect(WinName, &TLabel::mouseDown, this, [this](Qt::MouseButton b) {
        if (b == Qt::LeftButton)
            StartTitleDrag(this);
    });
    connect(Image3, &TLabel::clicked, this, &TForm4::Image3Click);
    connect(Parameter1, &TLabel::clicked, this, &TForm4::Parameter1Click);
    connect(Label2, &TLabel::clicked, this, &TForm4::Parameter1Click);
    connect(Parameter2, &TLabel::clicked, this, &TForm4::Parameter2Click);
    connect(Label4, &TLabel::clicked, this, &TForm4::Parameter2Click);
    connect(SoundsEx, &TLabel::clicked, this, &TForm4::SoundsExClick);
    connect(ControlsManager, &QTimer::timeout, this, &TForm4::ControlsManagerTimer);
    // activated comes only from the user's choice and is passed on as adapterPicked. The two
    // change signals also follow selections made by code, and both hand the selection to
    // m_adapters.
    connect(ComboBox1, &QComboBox::activated, this, &TForm4::ComboBox1Change);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TForm4::ComboBox1Selected);
    connect(ComboBox1, &QComboBox::currentTextChanged, this, &TForm4::ComboBox1Selected);
    connect(Edit1, &QLineEdit::textEdited, this, &TForm4::Edit1Edited);
    Edit1->installEventFilter(this);

    // The save runs on the press and the dialog closes on the click, so BtnOKClick can tell
    // whether the save showed a message.
    connect(BtnOK, &TLabel::mouseDown, this, [this](Qt::MouseButton b) { BtnOKMouseDown(b); });
    connect(BtnOK, &TLabel::clicked, this, &TForm4::BtnOKClick);
    connect(BtnOK, &TLabel::mouseEnter, this, [this] { Image1->LoadBitmap(QStringLiteral("QVOL_BUTTON_2")); });
    connect(BtnOK, &TLabel::mouseLeave, this, [this] { Image1->LoadBitmap(QStringLiteral("QVOL_BUTTON_1")); });
    connect(BtnCancel, &TLabel::clicked, this, &TForm4::BtnCancelClick);
    connect(BtnCancel, &TLabel::mouseEnter, this, [this] { Image2->LoadBitmap(QStringLiteral("QVOL_BUTTON_4")); });
    connect(BtnCancel, &TLabel::mouseLeave, this, [this] { Image2->LoadBitmap(QStringLiteral("QVOL_BUTTON_3")); });

    // The list is filled first and its selection handed to the choice, before LoadSettings selects
    // the stored adapter.
    ShowAdapterChoice(ComboBox1, m_adapters);
    ComboBox1Selected();
    LoadSettings();
}

// With nothing selected, the choice gets an empty name.
void TForm4::ComboBox1Selected()
{
    // What the list selects is counted from the next sampling cycle on.
    m_adapters.Pick(ComboBox1->currentIndex() >= 0 ? ComboBox1->currentText() : QString());
}

void TForm4::LoadSettings()
{
    // A showing starts from what is stored; an animation left running from
    // an earlier showing would otherwise go on from the reloaded frame.
    ControlsManager->stop();
    Switches.Stop();

    // The stored adapter as it is: the adapter choice decides what an empty
    // one stands for.
    const qvol::settings::StoredSettings s = qvol::settings::LoadStoredSettings(QString());
    Switches.SetState(1, s.startWithSystem);
    Edit1->setText(s.host);
    // setText emits no textEdited, so the filter's reference text is set here. Otherwise the next
    // edit would be compared with stale text.
    m_edit1Before = Edit1->text();
    MaskEdit1->setText(qvol::settings::TimeoutFieldText(s.timeout));
    Switches.SetState(2, s.sounds);

    // Selects it in every adapter list.
    m_adapters.Load(s.adapter);
    // SetState only changes the numbers; the images follow here.
    ShowSwitchFrame(1);
    ShowSwitchFrame(2);

    // Unreadable values were already replaced by their defaults above. The box names each distinct
    // problem once.
    if (!s.errors.isEmpty())
        ShowMessage(tr("Не удалось прочитать настройки, вместо них показаны значения по умолчанию:\n") +
                        s.errors.join(u'\n'),
                    MsgKind::Error);
}

void TForm4::ShowSwitchFrame(int sw)
{
    TImage *image = sw == 1 ? Parameter1 : Parameter2;
    image->LoadBitmap(SwitchAnimation::FrameBitmap(Switches.SwitchFrame[sw]));
}

void TForm4::showEvent(QShowEvent *e)
{
    TDarkForm::showEvent(e);
    // Spontaneous show events come from the window system, such as a restore from minimized. Those
    // keep what the user has typed; only shows the application starts reload the settings.
    if (!e->spontaneous())
        LoadSettings();
}

void TForm4::BtnOKMouseDown(Qt::MouseButton)
{
    // Cleared on every press, so that only a message raised by this save keeps the dialog open.
    m_boxDuringPress = false;
    qvol::settings::SettingsInput in;
    in.startWithSystem = Switches.SwitchOn[1];
    in.sounds = Switches.SwitchOn[2];
    in.host = Edit1->text();
    // An adapter that is not there yet is kept, not replaced by nothing.
    in.adapter = m_adapters.Chosen();
    // displayText keeps the mask's blanks, so a partly filled field fails ParseTimeoutField.
    in.timeoutText = MaskEdit1->displayText();
    in.executable = QCoreApplication::applicationFilePath();
    // Every notice, warning or error alike, opens a box and so keeps the dialog open after the
    // release.
    qvol::settings::SaveSettings(in, [this](const qvol::settings::SaveNotice &notice) {
        m_boxDuringPress = true;
        ShowMessage(qvol::settings::SaveNoticeText(notice),
                    notice.kind() == qvol::settings::Notice::Warning ? MsgKind::Warning : MsgKind::Error);
    });
}

void TForm4::BtnOKClick()
{
    // A message box raised by the press takes the release: the dialog stays
    // open with the entries in place.
    if (m_boxDuringPress) {
        // The flag is spent here, so the next press that raises no box closes the dialog.
        m_boxDuringPress = false;
        return;
    }
    hide();
}

void TForm4::BtnCancelClick()
{
    hide();
}

void TForm4::Image3Click()
{
    hide();
}

void TForm4::Parameter1Click()
{
    Switches.Click(1);
    // The timer is started only when idle, so a click during an animation does not reset its
    // timing.
    if (!ControlsManager->isActive())
        ControlsManager->start();
}

void TForm4::Parameter2Click()
{
    Switches.Click(2);
    if (!ControlsManager->isActive())
        ControlsManager->start();
}

void TForm4::ControlsManagerTimer()
{
    Switches.Step();
    // The frame of the active switch is shown, and the timer stops once the animation does.
    ShowSwitchFrame(Switches.ActiveSwitch);
    if (!Switches.Running())
        ControlsManager->stop();
}

void TForm4::ComboBox1Change()
{
    Q_EMIT adapterPicked();
}

void TForm4::SoundsExClick()
{
    Q_EMIT ruleEditorRequested();
}

bool TForm4::eventFilter(QObject *watched, QEvent *e)
{
    // Edit1KeyPress: a typed character stays only when it is a digit or ".";
    // control characters (backspace) and shortcuts pass.
    if (watched == Edit1 && e->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(e);
        // Keys with Ctrl, Alt or Meta pass untouched. A paste by shortcut is filtered afterwards
        // in Edit1Edited.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return TDarkForm::eventFilter(watched, e);
        const QString text = key->text();
        // Returning true swallows the key. Text made only of control characters, such as
        // backspace, goes on to the field.
        for (QChar c : text)
            if (c.isPrint() && !qvol::settings::ServerCharAllowed(c))
                return true;
    }
    return TDarkForm::eventFilter(watched, e);
}

void TForm4::Edit1Edited(const QString &text)
{
    // Pasted, dropped or composed text keeps only the allowed characters of
    // what it inserted; the rest of the field stays as it was.
    int cursor = 0;
    // Example: pasting "a1" at the end of "10.0" gives "10.0a1". The head is 4 and the tail 0, and
    // the insertion "a1" keeps only "1". The field then shows "10.01" with the cursor at 5.
    const QString kept = qvol::settings::FilterServerEdit(m_edit1Before, text, &cursor);
    m_edit1Before = kept;
    if (kept != text) {
        // setText emits no textEdited, so this does not call Edit1Edited again.
        Edit1->setText(kept);
        Edit1->setCursorPosition(cursor);
    }
}
