#include "probe/ui/Unit2.h"

#include "platform/ui/Widgets.h"

#include <QVBoxLayout>

TForm2::TForm2(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(tr("Журнал сетевых событий"));
    resize(430, 529);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setFont(qvol::ui::UiFont(12));
    Memo1->document()->setDocumentMargin(6);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);

    qvol::ui::CenterOnDesktop(this);
}

void TForm2::AppendLogLine(const QString &line)
{
    Memo1->appendPlainText(line);
}
