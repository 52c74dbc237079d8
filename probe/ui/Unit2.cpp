/*
 * Builds the event log as a top-level window filled edge to edge by one plain-text view.
 * AppendLogLine adds each line at the end. The view's context menu gains an action that emits
 * qualityRequested.
 */
#include "probe/ui/Unit2.h"

#include "platform/ui/Widgets.h"

#include <QMenu>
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

    // The connection's history, from the log's context menu (the log keeps
    // the whole window).
    QualityAction = new QAction(tr("Качество подключения…"), this);
    QualityAction->setObjectName(QStringLiteral("QualityAction"));
    connect(QualityAction, &QAction::triggered, this, &TForm2::qualityRequested);
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // A fresh standard menu is built on each request and deleted when it closes. QualityAction
        // belongs to the form, so it outlives every menu. The position arrives in viewport
        // coordinates, so the viewport maps it to the screen.
        QMenu *menu = Memo1->createStandardContextMenu(pos);
        menu->addSeparator();
        menu->addAction(QualityAction);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(Memo1->viewport()->mapToGlobal(pos));
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);

    qvol::ui::CenterOnDesktop(this);
}

void TForm2::AppendLogLine(const QString &line)
{
    Memo1->appendPlainText(line);
}
