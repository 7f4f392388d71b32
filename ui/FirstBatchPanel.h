#pragma once

#include <QFrame>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// What the schedule window shows in place of its table while there is no batch file: that
// there is none and where it goes, "New batch…" (cmdNewBatch) and a short example to copy
// (txtExample). Its widgets: fraNoFile, lblNoFile, cmdNewBatch, txtExample.
class FirstBatchPanel final : public QFrame {
    Q_OBJECT
public:
    explicit FirstBatchPanel(QWidget *parent = nullptr);

    // batchFile: where the scheduler looks for its batch file.
    void setBatchFile(const QString &batchFile);

    // The example, a whole batch file of one command line on weekdays.
    static const QString Example;

signals:
    void newBatchRequested();

private:
    QLabel *lblNoFile;
    QPushButton *cmdNewBatch;
    QPlainTextEdit *txtExample;
};
