/*
 * Shows one batch of the batch file as a dialog, checks what was typed and writes it back.
 * showFields fills the widgets and keeps what they showed in m_shown and m_shownOptions;
 * typedFields and changed later compare the widgets with these, so that values the user left alone
 * keep their text in the file. On Save, accept looks for missing fields, builds a changed copy of
 * m_edit, runs the checks on that copy and only then saves it. The dialog closes only after a
 * successful save; until then m_edit and m_number do not take over the typed values.
 */
#include "ui/BatchForm.h"

#include "checker/BatchWarnings.h"
#include "platform/DateTimeText.h"
#include "platform/Failure.h"
#include "platform/MessageSink.h"
#include "store/BatchOptions.h"
#include "store/KeyNames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
namespace {

// What a batch runs in, as the form offers it, and the Type each writes.
struct Kind {
    const char *caption;
    const char *type;
    const char *office; // as OfficeApplicationFor names it; empty for a command line
};
// The position here is also the index in cboRuns. The command line has to stay first, since the
// form treats an index above 0 as an office macro.
constexpr Kind Kinds[] = {{"Command line", "Shell", ""},
                          {"Macro in a Writer document", "MSWordVBA", "Writer"},
                          {"Macro in a Calc document", "MSExcelVBA", "Calc"},
                          {"Macro in a Base database", "MSAccess", "Base"}};
// Monday first, as a week is read; the numbers are the file's (1 = Sunday).
constexpr int DayOrder[] = {2, 3, 4, 5, 6, 7, 1};
// Sunday first, so day number n of the file is DayNames[n - 1].
const char *const DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Shown for a new batch, and also for an existing one whose start time cannot be read.
const QTime NewStart(8, 0);

// Compares by office and not by Type, so different Types that run a command line share index 0. An
// office that is not in the table also ends at 0.
int kindOf(const QString &type)
{
    const QString office = OfficeApplicationFor(type);
    for (int i = 0; i < int(std::size(Kinds)); ++i)
        if (office == QLatin1String(Kinds[i].office))
            return i;
    return 0;
}

// A start time as the scan reads it, or none for one that is no time of day.
std::optional<QTime> timeOf(const QString &text)
{
    try {
        const qint64 seconds = StartTimeSeconds(text);
        // The range is checked before the cast, so the milliseconds fit an int: 28800 seconds
        // become 28800000, which is 08:00. 86400, a full day, is already refused.
        if (seconds >= 0 && seconds < 86400)
            return QTime::fromMSecsSinceStartOfDay(int(seconds) * 1000);
    } catch (const Failure &) {
    }
    return std::nullopt;
}

// Empty, negative, non-numeric and too large text all give 0, which the spin boxes show as their
// special text; "30" gives 30.
int numberOr0(const QString &value)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok && number >= 0 ? number : 0;
}

} // namespace

frmBatch::frmBatch(BatchFileEdit edit, int number, MessageSink &messages, QWidget *parent)
    : QDialog(parent), m_edit(std::move(edit)), m_number(number), m_messages(messages),
      cboRuns(new QComboBox(this)), lblWhat(new QLabel(this)), txtWhat(new QLineEdit(this)),
      lblDocument(new QLabel(QStringLiteral("&Document:"), this)), txtDocument(new QLineEdit(this)),
      cmdBrowse(new QPushButton(QStringLiteral("&Browse..."), this)), tmeStart(new QTimeEdit(this)),
      chkEnabled(new QCheckBox(QStringLiteral("&On: the scan runs it on its days"), this)),
      spnTimeLimit(new QSpinBox(this)), spnRetries(new QSpinBox(this)),
      spnRetryDelay(new QSpinBox(this)), lblWarnings(new QLabel(this))
{
    setObjectName(QStringLiteral("frmBatch"));
    setWindowTitle(number > 0 ? QStringLiteral("Batch %1").arg(number)
                              : QStringLiteral("New batch"));
    // Added in the order of Kinds, so that an index in the box is an index in the table.
    for (const Kind &kind : Kinds)
        cboRuns->addItem(QString::fromLatin1(kind.caption));
    auto *days = new QHBoxLayout;
    // The layout order and the storage order differ: Monday, day 2, is laid out first but kept in
    // chkDays[1] and named chkDay2.
    for (const int day : DayOrder) {
        QCheckBox *box = new QCheckBox(QString::fromLatin1(DayNames[day - 1]), this);
        box->setObjectName(QStringLiteral("chkDay%1").arg(day));
        chkDays[size_t(day - 1)] = box;
        days->addWidget(box);
    }
    days->addStretch();
    tmeStart->setDisplayFormat(QStringLiteral("HH:mm"));
    // The ranges have to stand before showFields sets the values, as a spin box clamps to the
    // range it has at that moment. The special texts replace the lowest value, 0.
    spnTimeLimit->setRange(0, BatchOptionLimits::MostTimeLimit);
    spnTimeLimit->setSuffix(QStringLiteral(" s"));
    spnTimeLimit->setSpecialValueText(QStringLiteral("the default"));
    spnRetries->setRange(0, BatchOptionLimits::MostRetries);
    spnRetries->setSpecialValueText(QStringLiteral("none"));
    spnRetryDelay->setRange(0, BatchOptionLimits::MostRetryDelay);
    spnRetryDelay->setSuffix(QStringLiteral(" min"));
    spnRetryDelay->setSpecialValueText(QStringLiteral("at the next scan"));
    lblWarnings->setWordWrap(true);
    lblWarnings->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblWarnings->setStyleSheet(QStringLiteral("color: #a06000"));

    const std::pair<QWidget *, const char *> names[] = {{cboRuns, "cboRuns"},
                                                        {lblWhat, "lblWhat"},
                                                        {txtWhat, "txtWhat"},
                                                        {lblDocument, "lblDocument"},
                                                        {txtDocument, "txtDocument"},
                                                        {cmdBrowse, "cmdBrowse"},
                                                        {tmeStart, "tmeStart"},
                                                        {chkEnabled, "chkEnabled"},
                                                        {spnTimeLimit, "spnTimeLimit"},
                                                        {spnRetries, "spnRetries"},
                                                        {spnRetryDelay, "spnRetryDelay"},
                                                        {lblWarnings, "lblWarnings"}};
    for (const auto &[widget, name] : names)
        widget->setObjectName(QString::fromLatin1(name));

    auto *document = new QHBoxLayout;
    document->addWidget(txtDocument, 1);
    document->addWidget(cmdBrowse);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Runs:"), cboRuns);
    form->addRow(lblDocument, document);
    form->addRow(lblWhat, txtWhat);
    form->addRow(QStringLiteral("Days:"), days);
    form->addRow(QStringLiteral("&Start time:"), tmeStart);
    form->addRow(QString(), chkEnabled);
    form->addRow(QStringLiteral("&Time limit:"), spnTimeLimit);
    form->addRow(QStringLiteral("Re&tries after a failure:"), spnRetries);
    form->addRow(QStringLiteral("Retry &delay:"), spnRetryDelay);
    lblDocument->setBuddy(txtDocument);
    lblWhat->setBuddy(txtWhat);

    auto *buttons = new QDialogButtonBox(this);
    cmdSave = buttons->addButton(QStringLiteral("&Save"), QDialogButtonBox::AcceptRole);
    cmdCancel = buttons->addButton(QDialogButtonBox::Cancel);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblWarnings);
    layout->addWidget(buttons);

    // accept is the override below, so the Save button closes the dialog only if the save goes
    // through.
    connect(buttons, &QDialogButtonBox::accepted, this, &frmBatch::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &frmBatch::reject);
    connect(cboRuns, &QComboBox::currentIndexChanged, this, &frmBatch::showKind);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmBatch::browse);
    // Comes last because it needs the widgets, their ranges and the list of kinds in place.
    showFields();
}

// Fills the widgets from m_edit and records the baseline that later decides which values count as
// changed.
void frmBatch::showFields()
{
    // A new batch starts as a command line with all seven days checked and the other fields empty.
    m_shown =
        m_number > 0
            ? FieldsOf(m_edit.batches(), m_number)
            : BatchFields{QString::fromLatin1(Kinds[0].type), {}, {}, {}, {1, 2, 3, 4, 5, 6, 7}};
    cboRuns->setCurrentIndex(kindOf(m_shown.Type));
    txtWhat->setText(m_shown.ExecuteMacro);
    txtDocument->setText(m_shown.PathAndDB);
    for (int day = 1; day <= 7; ++day)
        chkDays[size_t(day - 1)]->setChecked(m_shown.Days.contains(day));
    // An unreadable time shows as 08:00, but m_shown keeps the original text, so typedFields still
    // sees a difference.
    tmeStart->setTime(timeOf(m_shown.StartTime).value_or(NewStart));
    readOptions();
    chkEnabled->setChecked(m_shownOptions.enabled);
    spnTimeLimit->setValue(m_shownOptions.timeLimit);
    spnRetries->setValue(m_shownOptions.retries);
    spnRetryDelay->setValue(m_shownOptions.retryDelay);
    // As the fields show them: a value they cannot hold (beyond its range, unreadable) is
    // written back only when the user changes the field, never clamped behind their back.
    m_shownOptions.timeLimit = spnTimeLimit->value();
    // If the file holds more than the maximum, the box holds the maximum and now so does the
    // baseline; changed finds them equal and leaves the key as it is.
    m_shownOptions.retries = spnRetries->value();
    m_shownOptions.retryDelay = spnRetryDelay->value();
    // Called directly because setCurrentIndex sends no signal when the index stays the same, as it
    // does for a command line in a form just built.
    showKind();
    // A new batch has nothing in the file to check yet; its warnings first appear on Save.
    if (m_number > 0)
        lblWarnings->setText(warningsOf(m_edit, m_number).join(u'\n'));
    lblWarnings->setVisible(!lblWarnings->text().isEmpty());
}

void frmBatch::readOptions()
{
    // A new batch looks under the number it would get, with 3 batches the section of number 4, so
    // options already standing there show in the form.
    const QString section =
        KeyNames::BatchSection(m_number > 0 ? m_number : m_edit.batchCount() + 1);
    const IniText &options = m_edit.options();
    const auto own = [&](const QString &key) { return options.value(section, key); };
    QString enabled = own(BatchOptionKeys::Enabled);
    // Only Enabled falls back to the defaults section. The numbers are read from the batch's own
    // section alone, so a missing one shows as 0 and not as the value it inherits.
    if (enabled.isEmpty())
        enabled = options.value(BatchOptionKeys::Defaults, BatchOptionKeys::Enabled);
    // Missing or unreadable text counts as on; only a value read as off clears the box.
    m_shownOptions.enabled = enabled.isEmpty() || EnabledValue(enabled).value_or(true);
    m_shownOptions.timeLimit = numberOr0(own(BatchOptionKeys::TimeLimit));
    m_shownOptions.retries = numberOr0(own(BatchOptionKeys::Retries));
    m_shownOptions.retryDelay = numberOr0(own(BatchOptionKeys::RetryDelay));
}

// Adapts the labels and the document row to the chosen kind. txtWhat serves both kinds, and hidden
// text is not cleared, so switching to a command line and back keeps the document typed.
void frmBatch::showKind()
{
    const bool office = cboRuns->currentIndex() > 0;
    lblWhat->setText(office ? QStringLiteral("&Macro:") : QStringLiteral("&Command line:"));
    txtWhat->setPlaceholderText(office ? QStringLiteral("Name, Module.Name or Library.Module.Name")
                                       : QStringLiteral("program and arguments"));
    lblDocument->setVisible(office);
    txtDocument->setVisible(office);
    // A program for a command line, a document for a macro.
    cmdBrowse->setText(office ? QStringLiteral("&Browse...") : QStringLiteral("&Program..."));
}

void frmBatch::browse()
{
    const bool office = cboRuns->currentIndex() > 0;
    const QString filter =
        office ? QStringLiteral("Documents (*.odt *.ods *.odb *.doc *.docx *.xls *.xlsx);;All "
                                "files (*)")
               : QString();
    const QString chosen = QFileDialog::getOpenFileName(
        this, office ? QStringLiteral("Document") : QStringLiteral("Program"), QString(), filter);
    // The dialog returns an empty string when cancelled; the field then keeps its text.
    if (chosen.isEmpty())
        return;
    // A program replaces the whole command line, typed arguments included. A path with a space is
    // quoted to stay one word: /opt/my tools/run becomes "/opt/my tools/run".
    if (office)
        txtDocument->setText(chosen);
    else
        txtWhat->setText(chosen.contains(u' ') ? u'"' + chosen + u'"' : chosen);
}

// Starts from the fields as they were read and replaces only what the widgets changed, so an equal
// value keeps the way it was written in the file.
BatchFields frmBatch::typedFields() const
{
    BatchFields fields = m_shown;
    const int kind = cboRuns->currentIndex();
    // A command line keeps the Type it has (DOS or Shell); a macro gets its office's.
    if (kind != kindOf(m_shown.Type))
        fields.Type = QString::fromLatin1(Kinds[kind].type);
    fields.ExecuteMacro = txtWhat->text().trimmed();
    // For a command line the document read from the file is kept, whatever the hidden box holds.
    if (kind > 0)
        fields.PathAndDB = txtDocument->text().trimmed();
    const QTime start = tmeStart->time();
    // Compared as times, not as text: a stored time that means 08:00 keeps its spelling while the
    // box shows 08:00. An unreadable one equals no time, so it is replaced by the time shown.
    if (m_number == 0 || timeOf(m_shown.StartTime) != start)
        fields.StartTime = start.toString(QStringLiteral("HH:mm"));
    QList<int> days;
    for (const int day : DayOrder)
        if (chkDays[size_t(day - 1)]->isChecked())
            days << day;
    // The boxes are gathered Monday first, so Saturday and Sunday give 7, 1. Both lists are sorted
    // before comparing, so a mere difference in order does not rewrite the days.
    std::sort(days.begin(), days.end());
    QList<int> held = m_shown.Days;
    std::sort(held.begin(), held.end());
    if (days != held)
        fields.Days = days;
    return fields;
}

// Gives the message for the first gap found, in the order document, macro or command line, days;
// an empty string means that nothing is missing.
QString frmBatch::missingField() const
{
    const bool office = cboRuns->currentIndex() > 0;
    if (office && txtDocument->text().trimmed().isEmpty())
        return QStringLiteral("Choose the document the macro runs in.");
    if (txtWhat->text().trimmed().isEmpty())
        return office ? QStringLiteral("Type the macro's name.")
                      : QStringLiteral("Type the command line.");
    // A batch with no day checked is refused here and never reaches the checks.
    if (std::none_of(chkDays.begin(), chkDays.end(),
                     [](QCheckBox *box) { return box->isChecked(); }))
        return QStringLiteral("Check at least one weekday: a batch without one never runs.");
    return {};
}

// Builds the file as it would be saved and puts the batch's number in *number, which must not be
// null. The work is done on a copy, so m_edit stays as read if the user then declines to save.
BatchFileEdit frmBatch::changed(int *number) const
{
    BatchFileEdit edit = m_edit;
    *number = m_number > 0 ? m_number : edit.batchCount() + 1;
    WriteFields(edit.batches(), *number, typedFields());
    const QString section = KeyNames::BatchSection(*number);
    // Writes an option only if it differs from the baseline. A limit raised from 0 to 90 writes
    // "90"; one set back to 0 writes "0" and does not remove the key.
    const auto option = [&](bool changed, const QString &key, const QString &value) {
        if (changed)
            edit.options().setValue(section, key, value);
    };
    // The baseline may come from the defaults section, so a change here gives the batch a value of
    // its own.
    option(chkEnabled->isChecked() != m_shownOptions.enabled, BatchOptionKeys::Enabled,
           chkEnabled->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
    option(spnTimeLimit->value() != m_shownOptions.timeLimit, BatchOptionKeys::TimeLimit,
           QString::number(spnTimeLimit->value()));
    option(spnRetries->value() != m_shownOptions.retries, BatchOptionKeys::Retries,
           QString::number(spnRetries->value()));
    option(spnRetryDelay->value() != m_shownOptions.retryDelay, BatchOptionKeys::RetryDelay,
           QString::number(spnRetryDelay->value()));
    return edit;
}

// Checks the text held in edit, saved or not. The whole file is checked, and only the warnings
// whose section is this batch's are kept.
QStringList frmBatch::warningsOf(const BatchFileEdit &edit, int number) const
{
    const QString section = KeyNames::BatchSection(number);
    QStringList out;
    for (const CheckWarning &warning :
         BatchFileWarnings(edit.batches().text(), CheckContext::forBatchFile(edit.batchPath())))
        if (warning.Section == section)
            out << warning.Message;
    return out;
}

// Each return before QDialog::accept leaves the form open with the typed values still in it.
void frmBatch::accept()
{
    if (const QString missing = missingField(); !missing.isEmpty()) {
        m_messages.show(missing, MessageSink::Exclamation);
        return;
    }
    QString error;
    // A next number of 0 means that no batch can be added, and error says why. An existing batch
    // keeps its number and skips this.
    if (m_number == 0 && m_edit.nextNumber(&error) == 0) {
        m_messages.show(error, MessageSink::Exclamation);
        return;
    }
    int number = 0;
    BatchFileEdit edit = changed(&number);
    const QStringList warnings = warningsOf(edit, number);
    lblWarnings->setText(warnings.join(u'\n'));
    lblWarnings->setVisible(!warnings.isEmpty());
    // The same warnings asked about once are the user's choice: Save again saves.
    if (!warnings.isEmpty() && warnings != m_warned) {
        // Remembered before asking, so after a No the next Save goes through without the question,
        // unless the list of warnings has changed.
        m_warned = warnings;
        if (m_messages.show(QStringLiteral("The checks warn of %1 in Batch %2 (listed in the "
                                           "form). Save it as it is?")
                                .arg(warnings.size() == 1
                                         ? QStringLiteral("one thing")
                                         : QStringLiteral("%1 things").arg(warnings.size()))
                                .arg(number),
                            MessageSink::YesNo | MessageSink::Question) != MessageSink::Yes)
            return;
    }
    switch (edit.save(&error)) {
    case BatchFileEdit::Saved::Saved:
        // Both are set before QDialog::accept, because that emits accepted, and BatchActions then
        // asks the form for its number.
        m_edit = edit;
        m_number = number;
        QDialog::accept();
        return;
    case BatchFileEdit::Saved::Changed:
        m_messages.show(QStringLiteral("%1 changed on disk since the form read it (the "
                                       "scheduler may have written to it); nothing was saved. "
                                       "The form has read it again and keeps what you typed: "
                                       "check it and save again.")
                            .arg(m_edit.batchPath()),
                        MessageSink::Exclamation);
        // The next Save builds on this fresh read; the widgets are not filled again.
        if (!m_edit.read(&error))
            m_messages.show(error, MessageSink::Exclamation);
        return;
    case BatchFileEdit::Saved::Failed:
        m_messages.show(error, MessageSink::Exclamation);
        // m_edit is untouched after a failed write, so Save can be tried again from the same
        // state.
        return;
    }
}
