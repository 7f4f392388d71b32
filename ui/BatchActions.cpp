/*
 * Turns clicks on a row of buttons into edits of the batch file. New and Edit hand the loaded file
 * to a form that saves for itself; the others change it in memory here and pass it to save. Both
 * ways start in readShown, which loads the file afresh and refuses it when its stamp is not the
 * one the window showed. A finished edit ends in the changed signal, which tells the window to
 * reload. The buttons act on m_number, so the window has to call setChosen whenever its choice or
 * the number of batches changes.
 */
#include "ui/BatchActions.h"

#include "platform/MessageSink.h"
#include "store/KeyNames.h"
#include "ui/BatchForm.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>

BatchActions::BatchActions(Shown shown, MessageSink &messages, QWidget *parent)
    : QWidget(parent), m_shown(std::move(shown)), m_messages(messages),
      cmdNew(new QPushButton(QStringLiteral("&New..."), this)),
      cmdEdit(new QPushButton(QStringLiteral("E&dit..."), this)),
      cmdDuplicate(new QPushButton(QStringLiteral("D&uplicate"), this)),
      cmdDelete(new QPushButton(QStringLiteral("De&lete"), this)),
      cmdMoveUp(new QPushButton(QStringLiteral("Move &up"), this)),
      cmdMoveDown(new QPushButton(QStringLiteral("Move do&wn"), this))
{
    setObjectName(QStringLiteral("BatchActions"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(QMargins());
    const std::pair<QPushButton *, const char *> buttons[] = {
        {cmdNew, "cmdNew"},       {cmdEdit, "cmdEdit"},     {cmdDuplicate, "cmdDuplicate"},
        {cmdDelete, "cmdDelete"}, {cmdMoveUp, "cmdMoveUp"}, {cmdMoveDown, "cmdMoveDown"}};
    for (const auto &[button, name] : buttons) {
        button->setObjectName(QString::fromLatin1(name));
        row->addWidget(button);
    }
    row->addStretch();
    // The lambdas read m_number at the click, not at the connection. New passes 0, which the form
    // takes as a batch not yet in the file.
    connect(cmdNew, &QPushButton::clicked, this, [this] { openForm(0); });
    connect(cmdEdit, &QPushButton::clicked, this, [this] { openForm(m_number); });
    connect(cmdDuplicate, &QPushButton::clicked, this, &BatchActions::duplicateChosen);
    connect(cmdDelete, &QPushButton::clicked, this, &BatchActions::deleteChosen);
    connect(cmdMoveUp, &QPushButton::clicked, this, [this] { moveChosen(-1); });
    connect(cmdMoveDown, &QPushButton::clicked, this, [this] { moveChosen(1); });
    setChosen(0, 0);
}

void BatchActions::setChosen(int number, int count)
{
    m_number = number;
    const bool chosen = number > 0;
    cmdEdit->setEnabled(chosen);
    cmdDuplicate->setEnabled(chosen);
    cmdDelete->setEnabled(chosen);
    // With 3 batches, number 1 can only move down, number 3 only up, and number 2 both ways.
    cmdMoveUp->setEnabled(chosen && number > 1);
    cmdMoveDown->setEnabled(chosen && number < count);
}

std::optional<BatchFileEdit> BatchActions::readShown()
{
    const auto [file, stamp] = m_shown();
    // The edit is given the folder, closing slash included: /srv/jobs/x.ini gives /srv/jobs/.
    BatchFileEdit edit(QFileInfo(file).absolutePath() + u'/');
    QString error;
    if (!edit.read(&error)) {
        m_messages.show(error, MessageSink::Exclamation);
        return std::nullopt;
    }
    // The batch chosen is the one shown: another may stand under its number now.
    if (edit.stamp() != stamp) {
        m_messages.show(QStringLiteral("%1 changed on disk since the window showed it; nothing "
                                       "was changed. The window shows it as it is now.")
                            .arg(edit.batchPath()),
                        MessageSink::Exclamation);
        emit changed(KeyNames::BatchSection(m_number));
        return std::nullopt;
    }
    return edit;
}

void BatchActions::openForm(int number)
{
    std::optional<BatchFileEdit> edit = readShown();
    if (!edit)
        return;
    // open() returns at once, so the form has to outlive this call: it takes over the edit and
    // deletes itself when closed.
    auto *form = new frmBatch(std::move(*edit), number, m_messages, window());
    form->setAttribute(Qt::WA_DeleteOnClose);
    // The number is asked for on acceptance, because a form opened with 0 has its real number only
    // once it has saved.
    connect(form, &QDialog::accepted, this,
            [this, form] { emit changed(KeyNames::BatchSection(form->number())); });
    form->open();
}

void BatchActions::duplicateChosen()
{
    std::optional<BatchFileEdit> edit = readShown();
    QString error;
    if (!edit)
        return;
    if (!edit->duplicate(m_number, &error)) {
        m_messages.show(error, MessageSink::Exclamation);
        return;
    }
    // The copy stands last, so the new count is its number: a copy made among 5 batches is chosen
    // as 6.
    save(*edit, edit->batchCount());
}

void BatchActions::deleteChosen()
{
    // Kept in a local so that the question, the removal and the choice afterwards all mean the
    // same batch.
    const int number = m_number;
    if (m_messages.show(QStringLiteral("Delete Batch %1? Its options go with it, and the batches "
                                       "after it move up one number.")
                            .arg(number),
                        MessageSink::YesNo | MessageSink::Question) != MessageSink::Yes)
        return;
    std::optional<BatchFileEdit> edit = readShown();
    if (!edit)
        return;
    edit->remove(number);
    // The batch that moved up into the gap is chosen, or the new last one: deleting 2 of 5 chooses
    // 2, deleting 5 of 5 chooses 4.
    save(*edit, qMin(number, edit->batchCount()));
}

void BatchActions::moveChosen(int by)
{
    const int to = m_number + by;
    std::optional<BatchFileEdit> edit = readShown();
    // The target is checked against the file just read, not against the count the buttons were
    // enabled by.
    if (!edit || to < 1 || to > edit->batchCount())
        return;
    edit->move(m_number, to);
    save(*edit, to);
}

void BatchActions::save(BatchFileEdit &edit, int choose)
{
    QString error;
    switch (edit.save(&error)) {
    case BatchFileEdit::Saved::Saved:
        break;
    case BatchFileEdit::Saved::Changed:
        m_messages.show(QStringLiteral("%1 changed on disk while it was changed here; nothing "
                                       "was saved. The window shows it as it is now.")
                            .arg(edit.batchPath()),
                        MessageSink::Exclamation);
        // The move or copy did not happen, so the choice stays where it was.
        choose = m_number;
        break;
    case BatchFileEdit::Saved::Failed:
        m_messages.show(error, MessageSink::Exclamation);
        // Without the signal the window neither reloads nor changes its choice after a failed
        // write.
        return;
    }
    emit changed(KeyNames::BatchSection(choose));
}
