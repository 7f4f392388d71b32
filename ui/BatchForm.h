#pragma once

#include "store/BatchFileEdit.h"

#include <QDialog>

#include <array>

class MessageSink;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;

// The form for one batch: what it runs (a command line, or a macro in a Writer, Calc or Base
// document), its weekdays, its start time and its options (on or off, time limit, retries).
// It edits batch `number` of edit, or a new one after the last (number 0), and saves through
// edit only the keys whose field the user changed, so that a value written another way
// ("8:30 PM") stays as it is while its field does. Before saving it runs the checks of
// --check on the text as it would be and lists the warnings about this batch under the
// fields; saving with any asks first. A batch file that changed on disk since edit read it is
// not written: the form says so and reads it again, keeping what was typed.
//
// Its widgets: cboRuns, lblWhat, txtWhat, lblDocument, txtDocument, cmdBrowse,
// chkDay1 ... chkDay7 (by weekday number, 1 = Sunday), tmeStart, chkEnabled, spnTimeLimit,
// spnRetries, spnRetryDelay, lblWarnings, cmdSave, cmdCancel.
class frmBatch final : public QDialog {
    Q_OBJECT
public:
    // messages must outlive the form.
    frmBatch(BatchFileEdit edit, int number, MessageSink &messages, QWidget *parent = nullptr);

    // The batch saved: its number.
    int number() const { return m_number; }

    void accept() override;

private:
    void showFields();
    void showKind();
    void browse();
    BatchFields typedFields() const;
    QString missingField() const;
    // The edit with the typed fields and options applied to it.
    BatchFileEdit changed(int *number) const;
    QStringList warningsOf(const BatchFileEdit &edit, int number) const;
    void readOptions();

    BatchFileEdit m_edit;
    int m_number;
    MessageSink &m_messages;
    BatchFields m_shown;
    struct Options {
        bool enabled = true;
        int timeLimit = 0;
        int retries = 0;
        int retryDelay = 0;
    } m_shownOptions;
    QStringList m_warned; // the warnings the user was last asked about

    QComboBox *cboRuns;
    QLabel *lblWhat;
    QLineEdit *txtWhat;
    QLabel *lblDocument;
    QLineEdit *txtDocument;
    QPushButton *cmdBrowse;
    std::array<QCheckBox *, 7> chkDays{};
    QTimeEdit *tmeStart;
    QCheckBox *chkEnabled;
    QSpinBox *spnTimeLimit;
    QSpinBox *spnRetries;
    QSpinBox *spnRetryDelay;
    QLabel *lblWarnings;
    QPushButton *cmdSave;
    QPushButton *cmdCancel;
};
