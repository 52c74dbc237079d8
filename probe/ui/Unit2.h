// The event log: one dated line per change of the connection state, kept
// for the current run only.
#pragma once

#include <QAction>
#include <QPlainTextEdit>
#include <QWidget>

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);

    // Adds one line at the end of the log.
    void AppendLogLine(const QString &line);

Q_SIGNALS:
    // "Качество подключения…" in the log's context menu.
    void qualityRequested();

private:
    QPlainTextEdit *Memo1 = nullptr;
    QAction *QualityAction = nullptr;
};
