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

// Shows the one Script Editor window, modeless: loads a new one, centred, when none is open,
// and brings the open one to the front otherwise. A new one reads the batch file as Open does
// when it exists (its text area stays empty else); its title names the file it edits
// ("Script Editor - PATH").
// The window edits the batch file in store's directory and reports through messages; both
// must outlive it. It deletes itself when closed.
void ShowScriptEditor(MessageSink &messages, ProfileStore &store);

// Shows the one Script Editor window as ShowScriptEditor does, at the batch section
// ("Batch 3"). When its text holds no unsaved change and the batch file exists, it first
// loads the file as Open does (a failed load shows Open's message and keeps the text);
// unsaved changes are kept. Then it selects the section's header in the text, found as the
// scheduler finds sections (letter case aside, blanks inside the brackets trimmed, the
// first of a repeated name), scrolls it to the top and gives the text the keyboard focus.
// A section the text lacks selects nothing; a batch file that does not exist is neither
// created nor reported.
void ShowScriptEditorAt(MessageSink &messages, ProfileStore &store, const QString &section);

// The Script Editor: the batch file as one text, with Open, Debug, Save, Exit and the
// clipboard commands. Closing it in any way with unsaved changes asks whether to save
// them; it stays open when that save does not happen.
class frmScriptEditor final : public QMainWindow {
    Q_OBJECT
public:
    frmScriptEditor(MessageSink &messages, ProfileStore &store);

    // What ShowScriptEditorAt does once the window shows; the file is read first when
    // reload is set.
    void showSection(const QString &section, bool reload = true);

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
    bool open();
    void showFileName();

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
