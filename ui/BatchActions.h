#pragma once

#include "store/BatchFileEdit.h"
#include "store/FileReplace.h"

#include <QWidget>

#include <functional>
#include <optional>

class MessageSink;
class QPushButton;

// The schedule window's row of buttons that change its batches: New and Edit open the batch
// form (frmBatch), Duplicate copies the chosen batch to the end, Delete (after asking) takes
// it out, Move up and Move down swap it with its neighbour; each renumbers the batches and
// their options as the scan needs them (BatchFileEdit). A change is made only to the batch
// file the window shows: one changed on disk since is read again first, nothing changed.
//
// Its widgets: cmdNew, cmdEdit, cmdDuplicate, cmdDelete, cmdMoveUp, cmdMoveDown.
class BatchActions final : public QWidget {
    Q_OBJECT
public:
    // The batch file the window shows, and its stamp when shown (none when missing).
    using Shown = std::function<std::pair<QString, std::optional<FileStamp>>()>;
    // messages must outlive the row.
    BatchActions(Shown shown, MessageSink &messages, QWidget *parent = nullptr);

    // The batch chosen in the window (0: none) and how many there are.
    void setChosen(int number, int count);
    // Opens the form for a new batch, as New does.
    void newBatch() { openForm(0); }

signals:
    // The batch file was saved (or found changed): the window reads it again and chooses
    // section ("Batch 3"), the batch the change was about.
    void changed(const QString &section);

private:
    // Reads the batch file the window shows; none (and the user told) when it cannot, or when
    // it changed since it was shown.
    std::optional<BatchFileEdit> readShown();
    void openForm(int number);
    void duplicateChosen();
    void deleteChosen();
    void moveChosen(int by);
    void save(BatchFileEdit &edit, int choose);

    Shown m_shown;
    MessageSink &m_messages;
    int m_number = 0;
    QPushButton *cmdNew;
    QPushButton *cmdEdit;
    QPushButton *cmdDuplicate;
    QPushButton *cmdDelete;
    QPushButton *cmdMoveUp;
    QPushButton *cmdMoveDown;
};
