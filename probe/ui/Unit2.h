// The event log: one dated line per change of the connection state, kept
// for the current run only.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);

    // Adds one line at the end of the log.
    void AppendLogLine(const QString &line);

private:
    QPlainTextEdit *Memo1 = nullptr;
};
