#pragma once

#include "editor/TextEdit.h"

#include <QMainWindow>
#include <QString>

class MessageSink;
class ProfileStore;
class QAction;
class QCloseEvent;
class QMenu;
class QPlainTextEdit;

// Shows the one Script Editor window, modeless: loads a new one, centred and with an
// empty text area, when none is open, and brings the open one to the front otherwise.
// The window edits the batch file in store's directory and reports through messages; both
// must outlive it. It deletes itself when closed.
void ShowScriptEditor(MessageSink &messages, ProfileStore &store);

// The Script Editor: the batch file as one text, with Open, Debug, Save, Exit and the
// clipboard commands. Closing it in any way with unsaved changes asks whether to save
// them; it stays open when that save does not happen.
class frmScriptEditor final : public QMainWindow {
    Q_OBJECT
public:
    frmScriptEditor(MessageSink &messages, ProfileStore &store);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void mnuOpen_Click();
    void mnuSave_Click();
    void mnuDebug_Click();
    void mnuExit_Click();
    void mnuEdit_Click();
    void mnuCopy_Click();
    void mnuCut_Click();
    void mnuPaste_Click();
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool save();

    MessageSink &m_messages;
    ProfileStore &m_store;
    QPlainTextEdit *txtEditor = nullptr;
    QMenu *mnuEdit = nullptr;
    QAction *mnuCopy = nullptr;
    QAction *mnuCut = nullptr;
    QAction *mnuPaste = nullptr;
    QString ScriptFileName;
    bool ScriptSaved = true;
    ScriptFileState m_file;
};
