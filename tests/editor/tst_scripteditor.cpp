/*
 * Drives the Script Editor window from outside, through its menu actions, key strokes and clicks,
 * then checks the text area, the messages shown and the bytes left in the batch file. Around every
 * data row, init makes a temporary home with a store over it and empties the message recorder, and
 * cleanup closes the window before that home goes. A test writes the batch file, opens the window
 * with show or showAt, and reaches its parts through window, area and action, which look them up
 * afresh. Messages do not block: ScriptedMessages answers at once from a list filled before the
 * action and records each prompt with its style, so a test can compare them straight after the
 * trigger. The order of writing the file, showing the window and pressing Open matters, because
 * the window already reads an existing file as it opens.
 */
#include "TestSupport.h"
#include "editor/ScriptEditor.h"
#include "editor/TextEdit.h"
#include "store/FileNames.h"
#include "store/ProfileStore.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <optional>

namespace {

// Compared as a whole string with what the editor shows, so a change of its wording there has to
// be made here too.
const QString kSaveQuestion = QStringLiteral("Save changes to Script file?");
// Button set and icon share one int. The tests compare the whole value, so a message with the
// right text but the wrong icon or buttons fails as well.
constexpr int kExclamationOk = MessageSink::OkOnly | MessageSink::Exclamation;
constexpr int kQuestionYesNo = MessageSink::YesNo | MessageSink::Question;
// The same buttons as kQuestionYesNo with another icon; the tests expect it on
// ChangedOnDiskQuestion, while the plain save question has the question icon.
constexpr int kWarningYesNo = MessageSink::YesNo | MessageSink::Exclamation;
constexpr int kInformation = MessageSink::Information;

using Shown = QList<QPair<QString, int>>;

// Answers Yes/No questions from a list, in order (No when it runs out), and notes the
// cursors over the editor window while each message is up.
class ScriptedMessages final : public MessageSink {
public:
    // Returns without opening anything, so the editor's handling of the answer has finished by the
    // time trigger() or close() returns to the test.
    int show(const QString &prompt, int style) override
    {
        shown.append({prompt, style});
        // With no active window nothing is appended, and the cursor lists end up shorter than
        // shown. The Debug test compares their length too, so a lost activation shows there as a
        // failure.
        if (QWidget *window = QApplication::activeWindow()) {
            const auto *area = window->findChild<QPlainTextEdit *>(QStringLiteral("txtEditor"));
            windowCursors.append(window->cursor().shape());
            // The viewport is asked because QPlainTextEdit sets its I-beam there. BlankCursor
            // stands for a text area that was not found, a value no test expects, so the
            // comparison fails instead of crashing.
            areaCursors.append(area ? area->viewport()->cursor().shape() : Qt::BlankCursor);
        }
        // The low four bits hold the button set and the icon lies above them, so the mask makes
        // both kQuestionYesNo and kWarningYesNo count as Yes/No questions.
        if ((style & 0xF) != YesNo)
            return Ok;
        // Takes from the front, so answers go in the order the questions are expected. What is not
        // asked for stays in the list for a later question.
        return answers.isEmpty() ? No : answers.takeFirst();
    }
    Shown shown;
    // To be filled before the action that asks, since the question comes up inside that call.
    QList<int> answers;
    // One entry for each message shown while a window is active, in the order of shown.
    QList<Qt::CursorShape> windowCursors;
    QList<Qt::CursorShape> areaCursors;
};

// The tests cut pieces out of this text by cursor positions, which works only while it has exactly
// one character for each position of the document, a line break counting as one.
QString areaText(const QPlainTextEdit &area)
{
    return AreaText(area);
}

} // namespace

// Qt Test runs the private slots as tests, in the order declared. A slot whose name ends in _data
// only supplies the rows of the test it is named after, and the helpers further down are not slots
// so that they are not run as tests.
class TestScriptEditor : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup by these names around each data row, not just around each
    // test function.
    void init();
    void cleanup();

    void loadsAsDescribed();
    void opensWithoutMakingAMissingFile();
    void menuItems_data();
    void menuItems();
    void oneWindowAtATime();

    void openCreatesMissingFile_data();
    void openCreatesMissingFile();
    void openFindsTheFileWhateverItsCase_data();
    void openFindsTheFileWhateverItsCase();
    void openTakesTheSchedulersFileOfTwoSpellings();
    void openReplacesUnsavedTextWithoutAsking();
    void openFailureKeepsTextAndItsChanges_data();
    void openFailureKeepsTextAndItsChanges();
    void openNamesUtf16WithoutItsMark();

    void saveKeepsTheFilesLineEnds_data();
    void saveKeepsTheFilesLineEnds();
    void saveWithoutEditGivesBackTheSameBytes_data();
    void saveWithoutEditGivesBackTheSameBytes();
    void saveToReadOnlyFileFailsAndStaysUnsaved();
    void saveOfWhatTheFilesEncodingCannotHoldFails();
    void saveReplacesTheContentOnly_data();
    void saveReplacesTheContentOnly();
    void saveWarnsWhenTheFileChangedOnDisk_data();
    void saveWarnsWhenTheFileChangedOnDisk();
    void saveBeforeAnyOpenWarnsBeforeReplacingTheFile();

    void closing_data();
    void closing();
    void closingWhoseSaveFailsKeepsTheWindow_data();
    void closingWhoseSaveFailsKeepsTheWindow();

    void debugSelectsTheFaultInTheTextArea_data();
    void debugSelectsTheFaultInTheTextArea();
    void debugOnTypedText();

    void showAtSelectsTheSectionsHeader_data();
    void showAtSelectsTheSectionsHeader();
    void showAtScrollsTheHeaderToTheTop_data();
    void showAtScrollsTheHeaderToTheTop();
    void showAtKeepsUnsavedEdits();
    void showAtReloadsTheOpenWindowsSavedText();
    void showAtWithoutALoadableFile_data();
    void showAtWithoutALoadableFile();

    void copyAndCut();
    void copyWithNothingSelectedEmptiesTheClipboard();
    void paste_data();
    void paste();
    void editMenuEnablesCopyAndCutWhenItOpens();

private:
    // Null when no editor window is visible afterwards, so tests check the result before they use
    // area() or action().
    frmScriptEditor *show();
    frmScriptEditor *showAt(const QString &section);
    int topVisibleLine() const;
    QString selection() const;
    // The visible editor window or null. area() and action() use the result unchecked, so they may
    // be called only while a window is open.
    frmScriptEditor *window() const;
    QPlainTextEdit *area() const;
    QAction *action(const char *name) const;
    void type(const QString &text);
    void openEditMenu();
    void exitAskingToSave();
    QString batchFile() const { return m_home->file(FileNames::BatchFile); }

    // Owns the directory and the store m_store normally points at, so it is let go only after the
    // window is closed.
    std::unique_ptr<TempHome> m_home;
    // The store the next editor window is shown over; the home's unless a test sets another.
    ProfileStore *m_store = nullptr;
    // Handed to the editor by reference. init empties it by assignment, which keeps the object
    // itself in place.
    ScriptedMessages m_messages;
};

void TestScriptEditor::init()
{
    m_home = std::make_unique<TempHome>();
    // A test may have pointed this at a local store that is gone by now, so it is set back before
    // any window opens.
    m_store = &m_home->store;
    m_messages = ScriptedMessages();
    // The paste row with an empty clipboard sets nothing itself and relies on this.
    QGuiApplication::clipboard()->clear();
}

// Also runs after a test that failed halfway, since a failed QVERIFY or QCOMPARE returns from the
// test function at once and can leave the window open.
void TestScriptEditor::cleanup()
{
    // Leave no window behind for the next test, whatever this one left unsaved.
    if (frmScriptEditor *open = window()) {
        // Replaces whatever answers are left over, so that a stale Yes cannot save, or fail to
        // save and so keep the window open.
        m_messages.answers = {MessageSink::No};
        open->close();
    }
    // Carries out pending deleteLater calls here instead of during the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // window() sees visible windows only, so this shows that the close was accepted, not merely
    // asked for.
    QVERIFY(!window());
    m_home.reset();
}

// Goes through showAt so that plain opening gets the same wait for activation.
frmScriptEditor *TestScriptEditor::show()
{
    return showAt(QString());
}

// An empty section: the plain ShowScriptEditor.
frmScriptEditor *TestScriptEditor::showAt(const QString &section)
{
    if (section.isEmpty())
        ShowScriptEditor(m_messages, *m_store);
    else
        ShowScriptEditorAt(m_messages, *m_store, section);
    // Looked up among the top-level widgets, so a new window and one brought back to the front are
    // handled alike.
    frmScriptEditor *editor = window();
    if (editor) {
        // Key clicks, focus checks and the cursor notes in ScriptedMessages need the window to be
        // the active one.
        editor->activateWindow();
        // A timeout only warns. Tests that do not depend on focus can still pass, and the warning
        // explains the failure of those that do.
        if (!QTest::qWaitForWindowActive(editor))
            qWarning("the editor window did not become active");
    }
    return editor;
}

frmScriptEditor *TestScriptEditor::window() const
{
    frmScriptEditor *found = nullptr;
    // This list also holds windows that are closed but not yet deleted, hence the visibility test.
    // A minimized window still counts as visible and is found.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *editor = qobject_cast<frmScriptEditor *>(top)) {
            if (editor->isVisible()) {
                // A second window gives a warning in the log but does not fail the test; the last
                // one found is returned.
                if (found)
                    qWarning("more than one Script Editor window");
                found = editor;
            }
        }
    }
    return found;
}

// Needs an open window. The text area is looked up on each call, so the result belongs to the
// window now open and should not be kept past an Exit.
QPlainTextEdit *TestScriptEditor::area() const
{
    return window()->findChild<QPlainTextEdit *>(QStringLiteral("txtEditor"));
}

// Needs an open window. A wrong name gives null, so the names here must match the object names the
// editor sets.
QAction *TestScriptEditor::action(const char *name) const
{
    return window()->findChild<QAction *>(QString::fromLatin1(name));
}

// The number of the text area's first line in view, 0-based.
int TestScriptEditor::topVisibleLine() const
{
    // The point is in viewport coordinates, just inside the top left corner. Block numbers count
    // lines of the text, not wrapped rows, so a line scrolled halfway through its rows still gives
    // its own number.
    return area()->cursorForPosition(QPoint(1, 1)).blockNumber();
}

// The selected text, with its line breaks as "\n".
QString TestScriptEditor::selection() const
{
    // Cut out of areaText by position instead of using selectedText(), which gives line breaks as
    // U+2029.
    const QTextCursor cursor = area()->textCursor();
    return areaText(*area()).mid(cursor.selectionStart(),
                                 cursor.selectionEnd() - cursor.selectionStart());
}

// Typing at the end of the text, key by key as the user would.
void TestScriptEditor::type(const QString &text)
{
    // Also drops any selection, which the first key would otherwise replace.
    area()->moveCursor(QTextCursor::End);
    area()->setFocus();
    // Line breaks are not part of such a text; tests press Return with keyClick between two calls.
    QTest::keyClicks(area(), text);
}

// Opens the Edit menu by clicking its title in the menu bar, then closes it again.
void TestScriptEditor::openEditMenu()
{
    QMenuBar *bar = window()->menuBar();
    auto *menu = window()->findChild<QMenu *>(QStringLiteral("mnuEdit"));
    // A real click at the middle of the title, worked out from the menu's own action, so the menu
    // opens the way it does for a user and the editor can set the items as it opens.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    // Retried because the menu may appear only after events are handled. In a helper a failure
    // returns to the calling test, which goes on, though the test is still marked as failed.
    QTRY_VERIFY(menu->isVisible());
    menu->close();
    QTRY_VERIFY(!menu->isVisible());
}

// Exit with unsaved changes: asks whether to save them; No closes the window.
void TestScriptEditor::exitAskingToSave()
{
    // Drops messages of earlier steps, so the comparison below sees those of Exit alone.
    m_messages.shown.clear();
    m_messages.answers = {MessageSink::No};
    action("mnuExit")->trigger();
    QCOMPARE(m_messages.shown, Shown({{kSaveQuestion, kQuestionYesNo}}));
    // The window is gone from here on, so callers have this as their last step; area() and
    // action() have nothing to look in afterwards.
    QVERIFY(!window());
}

// The file has to exist before show(), because the text checked here is read as the window opens,
// without Open being triggered.
void TestScriptEditor::loadsAsDescribed()
{
    m_home->write(FileNames::BatchFile, crlf({"[Batch 1]", "Type=DOS"}));
    frmScriptEditor *editor = show();
    QVERIFY(editor);
    // The file it edits, read as it opens and named in the title.
    QCOMPARE(editor->windowTitle(),
             QStringLiteral("Script Editor - ") + m_home->file(FileNames::BatchFile));
    QVERIFY(!editor->windowIcon().isNull());
    QVERIFY(editor->font().bold());
    // Each CR LF comes out as one line break, and the end of the last line stays as a final one.
    QCOMPARE(areaText(*area()), QStringLiteral("[Batch 1]\nType=DOS\n"));
    // Sizes are twips at 15 to a pixel.
    QCOMPARE(editor->centralWidget()->size(), QSize(435, 335));
    // In twips that is 45, 30, 6450 and 4935. The area ends at 433 of 435 pixels across and 331 of
    // 335 down.
    QCOMPARE(area()->geometry(), QRect(3, 2, 430, 329));
    QCOMPARE(area()->font(), editor->font());
    QCOMPARE(area()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(area()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(area()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // Centred on the screen it shows on.
    const QRect screen = editor->screen()->availableGeometry();
    // One pixel of leeway, as the centre of an even width is rounded. Only the horizontal centre
    // is checked.
    QVERIFY(qAbs(editor->geometry().center().x() - screen.center().x()) <= 1);

    // The text area keeps its place and size when the window is resized.
    editor->resize(700, 600);
    // A resize may be answered by the window system later, so the width is waited for before the
    // text area is looked at; checked too soon, it would pass without the resize having happened.
    QTRY_COMPARE(editor->centralWidget()->width(), 700);
    QCOMPARE(area()->geometry(), QRect(3, 2, 430, 329));

    // A long line wraps rather than scrolling sideways.
    area()->setPlainText(QString(2000, u'x'));
    // One block without a blank anywhere, so it takes more than one row only if the wrapping also
    // breaks inside a word.
    QVERIFY(area()->document()->firstBlock().layout()->lineCount() > 1);
}

// A missing file is made by Open or Save only; the title names it all the same.
void TestScriptEditor::opensWithoutMakingAMissingFile()
{
    frmScriptEditor *editor = show();
    QVERIFY(editor);
    QCOMPARE(editor->windowTitle(),
             QStringLiteral("Script Editor - ") + m_home->file(FileNames::BatchFile));
    // Empty, not the [Batch 1] text that Open puts into a file it makes.
    QVERIFY(areaText(*area()).isEmpty());
    QVERIFY(!QFile::exists(m_home->file(FileNames::BatchFile)));
    QVERIFY(m_messages.shown.isEmpty());
}

// The three lists are read by the same index. A separator is marked by its empty caption, but
// still needs its entry in each list.
void TestScriptEditor::menuItems_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("shortcuts");
    QTest::newRow("Script File") << "Script File"
                                 << QStringList{"mnuOpen", "mnuDebug", "mnuSave", "a", "mnuExit"}
                                 << QStringList{"&Open", "&Debug", "&Save", "", "Exit"}
                                 << QStringList{"", "", "", "", ""};
    // Paste is on Ctrl+I, which is the key the paste test presses.
    QTest::newRow("Edit") << "Edit" << QStringList{"mnuCopy", "mnuCut", "mnuPaste"}
                          << QStringList{"Copy", "Cut", "Paste"}
                          << QStringList{"Ctrl+C", "Ctrl+X", "Ctrl+I"};
}

void TestScriptEditor::menuItems()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, names);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, shortcuts);
    QVERIFY(show());
    QMenu *found = nullptr;
    for (QAction *title : window()->menuBar()->actions()) {
        // Compares the title as set, with any ampersand in it, so a mnemonic added to a menu title
        // would make this search fail.
        if (title->text() == menu)
            found = title->menu();
    }
    QVERIFY(found);
    const QList<QAction *> items = found->actions();
    // Must come before the loop, which uses the number of items found to index the expected lists.
    QCOMPARE(items.size(), names.size());
    for (int i = 0; i < items.size(); ++i) {
        QCOMPARE(items[i]->objectName(), names[i]);
        QCOMPARE(items[i]->text(), captions[i]);
        // Checked both ways: the item with the empty caption has to be a separator and the others
        // must not be.
        QCOMPARE(items[i]->isSeparator(), captions[i].isEmpty());
        QCOMPARE(items[i]->shortcut().toString(), shortcuts[i]);
        // This holds for Copy and Cut too, because the Edit menu has not been opened yet; opening
        // it is what disables them when nothing is selected.
        QVERIFY(items[i]->isEnabled());
    }
}

void TestScriptEditor::oneWindowAtATime()
{
    frmScriptEditor *first = show();
    QVERIFY(first);
    // Unsaved text that exists only in this window, so finding it again shows that the window was
    // neither replaced nor reloaded.
    type(QStringLiteral("kept"));
    first->showMinimized();
    QTRY_VERIFY(first->isMinimized());

    // Shown again while open: the same window, to the front, its text intact.
    QCOMPARE(show(), first);
    QVERIFY(!first->isMinimized());
    QCOMPARE(areaText(*area()), QStringLiteral("kept"));

    // The typed text is unsaved, so Exit asks first, and No lets the window close without writing.
    m_messages.answers = {MessageSink::No};
    action("mnuExit")->trigger();
    // The pointer can still be used here, since the closed window is deleted only when posted
    // events are handled.
    QVERIFY(!first->isVisible());
    // Shown right after closing: a new window loaded afresh, not the closing one.
    frmScriptEditor *second = show();
    QVERIFY(second);
    // Comparing addresses is sound because the first window had not been deleted yet when the
    // second was made, so its memory could not be used again.
    QVERIFY(second != first);
    QVERIFY(areaText(*area()).isEmpty());
    // Deletes the first window now, to show that its going neither takes the second with it nor
    // hides it from window().
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(window(), second);
    // Loaded afresh: nothing to save.
    m_messages.shown.clear();
    action("mnuExit")->trigger();
    QVERIFY(m_messages.shown.isEmpty());
}

void TestScriptEditor::openCreatesMissingFile_data()
{
    QTest::addColumn<bool>("directoryMissing");
    QTest::newRow("in the scheduler's directory") << false;
    QTest::newRow("and the directory") << true;
}

void TestScriptEditor::openCreatesMissingFile()
{
    QFETCH(bool, directoryMissing);
    // An empty name gives the home directory itself. The other row asks for two missing levels, so
    // both have to be made.
    const QString dir = m_home->file(directoryMissing ? QStringLiteral("new/home") : QString());
    // Local to this test: Exit at the end closes the window before this store goes out of scope.
    ProfileStore store(dir);
    m_store = &store;
    QVERIFY(show());
    action("mnuOpen")->trigger();
    QCOMPARE(m_messages.shown, Shown());
    // In the spelling the scheduler asks for.
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{FileNames::BatchFile});
    QFile created(dir + u'/' + FileNames::BatchFile);
    QVERIFY(created.open(QIODevice::ReadOnly));
    // The header alone with no line end, nine bytes, which is why the area below shows no final
    // line break.
    QCOMPARE(created.readAll(), QByteArray("[Batch 1]"));
    // The mask keeps the owner, group and other bits of QFile and leaves out the user bits, which
    // repeat the access of the current user. A directory made by Open has to be open to its owner
    // only, mode 0700.
    if (directoryMissing)
        QCOMPARE(QFile::permissions(dir) & 0x7077,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(areaText(*area()), QStringLiteral("[Batch 1]"));
    // Right after Open there is nothing to save.
    action("mnuExit")->trigger();
    QCOMPARE(m_messages.shown, Shown());
    QVERIFY(!window());
}

void TestScriptEditor::openFindsTheFileWhateverItsCase_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("scheduler's spelling") << "Quorvandelith.ini";
    QTest::newRow("lower case") << "quorvandelith.ini";
    QTest::newRow("upper case") << "QUORVANDELITH.INI";
}

// Open and Save work on the one batch file the scheduler reads, never on a second one.
void TestScriptEditor::openFindsTheFileWhateverItsCase()
{
    QFETCH(QString, name);
    m_home->write(name, crlf({"[Batch 1]", "Type=DOS", "LastBatch=3"}));
    QVERIFY(show());
    action("mnuOpen")->trigger();
    QCOMPARE(areaText(*area()), QStringLiteral("[Batch 1]\nType=DOS\nLastBatch=3\n"));
    type(QStringLiteral("StartTime=12:00"));
    action("mnuSave")->trigger();
    QCOMPARE(m_messages.shown, Shown());
    // The only file in the directory, under the name it had before. On a file system that tells
    // case apart, a Save under the scheduler's spelling would leave two.
    QCOMPARE(QDir(m_home->path()).entryList(QDir::Files), QStringList{name});
    QCOMPARE(m_home->read(name),
             crlf({"[Batch 1]", "Type=DOS", "LastBatch=3"}) + "StartTime=12:00");
    // Read back under the scheduler's spelling whatever the name on disk, which shows that editor
    // and store settle on the same file.
    QCOMPARE(m_home->store.GetProfileValue(QStringLiteral("Batch 1"), QStringLiteral("StartTime"),
                                           FileNames::BatchFile),
             QStringLiteral("12:00"));
}

// With two spellings in the directory, the editor works on the one the scheduler reads.
void TestScriptEditor::openTakesTheSchedulersFileOfTwoSpellings()
{
    // Type=Other marks the file that must not be picked. The two writes make two files only where
    // the file system tells upper from lower case.
    m_home->write(QStringLiteral("quorvandelith.ini"), crlf({"[Batch 1]", "Type=Other"}));
    m_home->write(FileNames::BatchFile, crlf({"[Batch 1]", "Type=DOS"}));
    QVERIFY(show());
    action("mnuOpen")->trigger();
    QCOMPARE(areaText(*area()), QStringLiteral("[Batch 1]\nType=DOS\n"));
    type(QStringLiteral("StartTime=12:00"));
    action("mnuSave")->trigger();
    QCOMPARE(m_messages.shown, Shown());
    // The other spelling keeps its bytes, so Save did not go to it either.
    QCOMPARE(m_home->read(QStringLiteral("quorvandelith.ini")), crlf({"[Batch 1]", "Type=Other"}));
    QCOMPARE(m_home->store.GetProfileValue(QStringLiteral("Batch 1"), QStringLiteral("StartTime"),
                                           FileNames::BatchFile),
             QStringLiteral("12:00"));
}

void TestScriptEditor::openReplacesUnsavedTextWithoutAsking()
{
    m_home->write(FileNames::BatchFile, crlf({"[Batch 1]"}));
    QVERIFY(show());
    // Added after the text already read at opening, so the area holds both lines until Open puts
    // back the file's own.
    type(QStringLiteral("scratch"));
    action("mnuOpen")->trigger();
    QCOMPARE(m_messages.shown, Shown());
    QCOMPARE(areaText(*area()), QStringLiteral("[Batch 1]\n"));
    action("mnuExit")->trigger();
    // Open also resets the saved state, so the discarded typing leaves nothing to ask about.
    QCOMPARE(m_messages.shown, Shown());
}

void TestScriptEditor::openFailureKeepsTextAndItsChanges_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("batch file is a directory") << "directory";
    QTest::newRow("file over the limit") << "too large";
    QTest::newRow("no directory can be made") << "no directory";
}

void TestScriptEditor::openFailureKeepsTextAndItsChanges()
{
    QFETCH(QString, fault);
    // Declared outside the branch so that the store lives to the end of the test, but made for one
    // row only.
    std::optional<ProfileStore> unreachable;
    if (fault == QLatin1String("no directory")) {
        // An ordinary file in the place of a parent directory: plain/sub cannot be made below it,
        // whatever rights the user running the tests has.
        m_home->write(QStringLiteral("plain"), "x");
        m_store = &unreachable.emplace(m_home->file(QStringLiteral("plain/sub")));
    }
    QVERIFY(show());
    type(QStringLiteral("my edits"));
    // These faults are set up only after the window is open and typed into; earlier, the window
    // would meet them while loading and show its message then.
    if (fault == QLatin1String("directory")) {
        QVERIFY(QDir(m_home->path()).mkdir(FileNames::BatchFile));
    } else if (fault == QLatin1String("too large")) {
        m_home->write(FileNames::BatchFile, crlf({"[Batch 1]"}));
        QFile big(m_home->file(FileNames::BatchFile));
        // One byte over the limit, the smallest size that has to be refused. resize grows the file
        // without its content having to be written out.
        QVERIFY(big.resize(MaxScriptFileBytes + 1));
    }
    action("mnuOpen")->trigger();
    // Exactly one message, the same for all three faults.
    QCOMPARE(m_messages.shown, Shown({{OpenFailedMessage, kExclamationOk}}));
    QCOMPARE(areaText(*area()), QStringLiteral("my edits"));

    // The edits are still unsaved.
    exitAskingToSave();
}

// Not guessed at: the message names the encoding and how to convert the file, which stays
// as it is.
void TestScriptEditor::openNamesUtf16WithoutItsMark()
{
    // Opened before the file exists, so that the refusal comes from Open and not from the loading
    // at the start.
    QVERIFY(show());
    type(QStringLiteral("my edits"));
    // The second argument picks big-endian and the third leaves out the byte-order mark, the two
    // things the message has to name.
    const QByteArray bytes = utf16("[Batch 1]\r\nType=DOS\r\n", true, true);
    m_home->write(FileNames::BatchFile, bytes);
    m_messages.shown.clear();
    action("mnuOpen")->trigger();
    QCOMPARE(m_messages.shown,
             Shown({{batchFile() +
                         QStringLiteral(" cannot be opened: it is big-endian UTF-16 text without "
                                        "a byte-order mark, which is not guessed at; convert it "
                                        "to UTF-8 with iconv -f UTF-16BE -t UTF-8, or save it as "
                                        "UTF-16 with its mark, as Notepad saves \"Unicode\"."),
                     kExclamationOk}}));
    QCOMPARE(areaText(*area()), QStringLiteral("my edits"));
    QCOMPARE(m_home->read(FileNames::BatchFile), bytes);
    exitAskingToSave();
}

void TestScriptEditor::saveKeepsTheFilesLineEnds_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("CR LF") << QByteArray("[Batch 1]\r\nType=DOS\r\n")
                           << QByteArray("[Batch 1]\r\nType=DOS\r\nLastBatch=2\r\nx");
    QTest::newRow("LF") << QByteArray("[Batch 1]\nType=DOS\n")
                        << QByteArray("[Batch 1]\nType=DOS\nLastBatch=2\nx");
    // The caret stands right behind the header, so the typed key runs on in the same line. With no
    // line end in the file to copy, the new one is CR LF.
    QTest::newRow("no line end yet")
        << QByteArray("[Batch 1]") << QByteArray("[Batch 1]LastBatch=2\r\nx");
    QTest::newRow("UTF-16LE, CR LF") << utf16("[Batch 1]\r\nType=DOS\r\n", false)
                                     << utf16("[Batch 1]\r\nType=DOS\r\nLastBatch=2\r\nx", false);
    // The same default in UTF-16: byte order and mark are kept while the new line end becomes CR
    // LF.
    QTest::newRow("UTF-16BE, no line end yet")
        << utf16("[Batch 1]", true) << utf16("[Batch 1]LastBatch=2\r\nx", true);
}

void TestScriptEditor::saveKeepsTheFilesLineEnds()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    m_home->write(FileNames::BatchFile, before);
    QVERIFY(show());
    action("mnuOpen")->trigger();
    // Typed at the end of the loaded text. In the rows whose last line is ended this starts a line
    // of its own.
    type(QStringLiteral("LastBatch=2"));
    QTest::keyClick(area(), Qt::Key_Return);
    type(QStringLiteral("x"));
    action("mnuSave")->trigger();
    QCOMPARE(m_messages.shown, Shown());
    QCOMPARE(m_home->read(FileNames::BatchFile), after);
    // Saved: Exit asks nothing, and a second Save is no change on disk.
    action("mnuSave")->trigger();
    // The second Save has left the text saved, so Exit asks nothing and no answer has to be
    // prepared.
    action("mnuExit")->trigger();
    QCOMPARE(m_messages.shown, Shown());
    QCOMPARE(m_home->read(FileNames::BatchFile), after);
}

void TestScriptEditor::saveWithoutEditGivesBackTheSameBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("CR LF, last line ended") << crlf({"[Batch 1]", "Type=DOS"});
    QTest::newRow("blank lines kept") << crlf({"[Batch 1]", "", "Type=DOS", "", ""});
    // Lines ended by CR alone must not come back as CR LF or LF.
    QTest::newRow("lone CR lines") << QByteArray("[Batch 1]\rType=DOS\r");
    // Qt's toPlainText() gives a no-break space back as an ordinary one, so a Save built on it
    // would change this file. The literal is split because the b would otherwise be read as part
    // of the hex escape.
    QTest::newRow("no-break space") << QByteArray("[Batch 1]\r\nPathAndDB=a\xc2\xa0"
                                                  "b\r\n");
    // The byte DC followed by a plain letter is not valid UTF-8, so decoding the file as UTF-8 and
    // writing it again would lose it. Split for the same reason as the literal above.
    QTest::newRow("Windows-1252 bytes") << QByteArray("[Batch 1]\r\nPathAndDB=C:\\\xdc"
                                                      "ber\r\n");
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf[Batch 1]\r\n");
    // utf16 is given its text as UTF-8, so the two escaped bytes are one letter outside ASCII.
    QTest::newRow("UTF-16LE") << utf16("[Batch 1]\r\nPathAndDB=/home/\xc3\xbc\r\n", false);
    QTest::newRow("UTF-16BE, LF, no final line end") << utf16("[Batch 1]\nType=DOS", true);
}

// Opening the batch file and saving it unchanged must not alter a byte of it.
void TestScriptEditor::saveWithoutEditGivesBackTheSameBytes()
{
    QFETCH(QByteArray, bytes);
    m_home->write(FileNames::BatchFile, bytes);
    QVERIFY(show());
    action("mnuOpen")->trigger();
    action("mnuSave")->trigger();
    QCOMPARE(m_messages.shown, Shown());
    QCOMPARE(m_home->read(FileNames::BatchFile), bytes);
}

void TestScriptEditor::saveToReadOnlyFileFailsAndStaysUnsaved()
{
    const QByteArray before = crlf({"[Batch 1]", "Type=DOS"});
    m_home->write(FileNames::BatchFile, before);
    // Nobody may write, the owner included. It is set before the window opens because reading must
    // still work.
    QFile::setPermissions(batchFile(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QVERIFY(show());
    action("mnuOpen")->trigger();
    QCOMPARE(areaText(*area()), QStringLiteral("[Batch 1]\nType=DOS\n"));
    type(QStringLiteral("LastBatch=1"));
    action("mnuSave")->trigger();
    QCOMPARE(m_messages.shown, Shown({{SaveFailedMessage, kExclamationOk}}));
    QCOMPARE(m_home->read(FileNames::BatchFile), before);
    // Save must not have given itself the right to write in order to get through.
    QVERIFY(!(QFile::permissions(batchFile()) & QFile::WriteOwner));
    QCOMPARE(areaText(*area()), QStringLiteral("[Batch 1]\nType=DOS\nLastBatch=1"));

    // The failed Save left the text unsaved.
    exitAskingToSave();
}

// A file that is not UTF-8 keeps its bytes; a character it cannot hold is not written as
// a stand-in.
void TestScriptEditor::saveOfWhatTheFilesEncodingCannotHoldFails()
{
    const QByteArray before("[Batch 1]\r\nPathAndDB=C:\\\xdc"
                            "ber.mdb\r\n");
    // The byte DC makes this a file that is not UTF-8. It shows as U+00DC in the area, but the
    // euro sign inserted below has no place in its encoding.
    m_home->write(FileNames::BatchFile, before);
    QVERIFY(show());
    action("mnuOpen")->trigger();
    QCOMPARE(areaText(*area()), QStringLiteral("[Batch 1]\nPathAndDB=C:\\\u00dcber.mdb\n"));
    type(QStringLiteral("ExecuteMacro="));
    area()->insertPlainText(QStringLiteral("\u20ac")); // as an input method gives it
    action("mnuSave")->trigger();
    QCOMPARE(m_messages.shown, Shown({{SaveFailedMessage, kExclamationOk}}));
    // Not even the typed text that would have fitted is written: a Save that cannot hold
    // everything leaves the file whole.
    QCOMPARE(m_home->read(FileNames::BatchFile), before);
    exitAskingToSave();
}

void TestScriptEditor::saveReplacesTheContentOnly_data()
{
    QTest::addColumn<bool>("linked");
    QTest::newRow("private file") << false;
    QTest::newRow("batch file is a link") << true;
}

// The file is replaced whole through a new file; its mode, and a link to it, stay.
void TestScriptEditor::saveReplacesTheContentOnly()
{
    QFETCH(bool, linked);
    // In the linked row the content lives in kept.ini and the batch file's name is only a link to
    // it, so mode and content are set on the target.
    const QString target = linked ? m_home->file(QStringLiteral("kept.ini")) : batchFile();
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(crlf({"[Batch 1]"}));
    file.close();
    // Narrower than the mode new files commonly get, so a replacement made without copying the
    // mode would show below.
    const auto mode = QFile::ReadOwner | QFile::WriteOwner;
    QVERIFY(QFile::setPermissions(target, mode));
    if (linked)
        QVERIFY(QFile::link(QStringLiteral("kept.ini"), batchFile()));
    QVERIFY(show());
    action("mnuOpen")->trigger();
    type(QStringLiteral("Type=DOS"));
    action("mnuSave")->trigger();
    QCOMPARE(m_messages.shown, Shown());
    QCOMPARE(m_home->read(FileNames::BatchFile), QByteArray("[Batch 1]\r\nType=DOS"));
    // Moving the new file onto the link's own name would have turned the link into an ordinary
    // file.
    QCOMPARE(QFileInfo(batchFile()).isSymLink(), linked);
    // QFile also reports the current user's access in separate user bits. They are taken out so
    // that only the owner bits set above, and any unwanted group or other bits, are compared.
    QCOMPARE(QFile::permissions(target) & ~(QFile::ReadUser | QFile::WriteUser), mode);
}

void TestScriptEditor::saveWarnsWhenTheFileChangedOnDisk_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("No keeps the scheduler's value") << int(MessageSink::No);
    QTest::newRow("Yes writes the editor's text") << int(MessageSink::Yes);
}

void TestScriptEditor::saveWarnsWhenTheFileChangedOnDisk()
{
    QFETCH(int, answer);
    m_home->write(FileNames::BatchFile, crlf({"[Batch 1]", "Type=DOS", "LastBatch=0"}));
    QVERIFY(show());
    action("mnuOpen")->trigger();
    // A scan runs meanwhile and writes its bookkeeping through the store.
    QVERIFY(m_home->store.SetProfileValue(QStringLiteral("Batch 1"), QStringLiteral("LastBatch"),
                                          QStringLiteral("4"), FileNames::BatchFile));
    // The store changed only the value, so the file now differs from the editor's copy in one
    // digit, 4 against 0.
    const QByteArray scanned = crlf({"[Batch 1]", "Type=DOS", "LastBatch=4"});
    QCOMPARE(m_home->read(FileNames::BatchFile), scanned);
    // Goes into the text loaded earlier, which still says LastBatch=0.
    type(QStringLiteral("StartTime=08:00"));

    m_messages.answers = {answer};
    action("mnuSave")->trigger();
    QCOMPARE(m_messages.shown, Shown({{ChangedOnDiskQuestion, kWarningYesNo}}));
    m_messages.shown.clear();
    if (answer == MessageSink::No) {
        QCOMPARE(m_home->read(FileNames::BatchFile), scanned);
        // Still unsaved: Exit asks, and its Save asks again.
        m_messages.answers = {MessageSink::Yes, MessageSink::No};
        action("mnuExit")->trigger();
        // The two answers meet two questions: Yes to saving leads to the question about the change
        // on disk, and No to that one writes nothing.
        QCOMPARE(m_messages.shown,
                 Shown({{kSaveQuestion, kQuestionYesNo}, {ChangedOnDiskQuestion, kWarningYesNo}}));
        // A Save that was turned down calls off the closing, since the text would otherwise be
        // lost.
        QVERIFY(window());
        QCOMPARE(m_home->read(FileNames::BatchFile), scanned);
    } else {
        // The editor's text is written whole, not merged: LastBatch goes back from 4 to 0.
        QCOMPARE(m_home->read(FileNames::BatchFile),
                 crlf({"[Batch 1]", "Type=DOS", "LastBatch=0"}) + "StartTime=08:00");
        // What the editor wrote is its own: the next Save asks nothing.
        type(QStringLiteral("x"));
        action("mnuSave")->trigger();
        QCOMPARE(m_messages.shown, Shown());
    }
}

// Save with the text area still empty, before any Open (the file came after the window
// opened): the batch file on disk is not silently replaced by nothing.
void TestScriptEditor::saveBeforeAnyOpenWarnsBeforeReplacingTheFile()
{
    const QByteArray before = crlf({"[Batch 1]", "Type=DOS"});
    // The window opens while there is no file, so what it knows of the disk is that nothing was
    // there. The file has to be written after this.
    QVERIFY(show());
    m_home->write(FileNames::BatchFile, before);
    action("mnuSave")->trigger();
    // No answer was prepared, so the recorder says No and the file stays as it is.
    QCOMPARE(m_messages.shown, Shown({{ChangedOnDiskQuestion, kWarningYesNo}}));
    QCOMPARE(m_home->read(FileNames::BatchFile), before);
}

void TestScriptEditor::closing_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("written");
    for (const bool closeBox : {false, true}) {
        const char *how = closeBox ? "close box" : "Exit";
        // The answer 0 only fills the column, as no question is expected in this row.
        QTest::addRow("%s right after Open", how) << closeBox << false << 0 << false << false;
        QTest::addRow("%s after typing, No", how)
            << closeBox << true << int(MessageSink::No) << true << false;
        QTest::addRow("%s after typing, Yes", how)
            << closeBox << true << int(MessageSink::Yes) << true << true;
    }
}

// Six rows: both ways of closing have to go through the same question and the same Save.
void TestScriptEditor::closing()
{
    QFETCH(bool, closeBox);
    QFETCH(bool, typed);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, written);
    const QByteArray before = crlf({"[Batch 1]", "Type=DOS"});
    m_home->write(FileNames::BatchFile, before);
    QVERIFY(show());
    action("mnuOpen")->trigger();
    if (typed)
        type(QStringLiteral("LastBatch=5"));
    m_messages.answers = {answer};
    if (closeBox)
        window()->close();
    else
        action("mnuExit")->trigger();
    // In the rows without typing the prepared answer is simply left over; an unexpected question
    // would still be seen here.
    QCOMPARE(m_messages.shown, asked ? Shown({{kSaveQuestion, kQuestionYesNo}}) : Shown());
    QVERIFY(!window());
    // The typed text has no line end of its own, so it stands bare after the CR LF that ended the
    // file.
    QCOMPARE(m_home->read(FileNames::BatchFile), written ? before + "LastBatch=5" : before);
}

void TestScriptEditor::closingWhoseSaveFailsKeepsTheWindow_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Exit") << false;
    QTest::newRow("close box") << true;
}

void TestScriptEditor::closingWhoseSaveFailsKeepsTheWindow()
{
    QFETCH(bool, closeBox);
    m_home->write(FileNames::BatchFile, crlf({"[Batch 1]"}));
    QVERIFY(show());
    action("mnuOpen")->trigger();
    // Made read-only after Open, so loading and the typing go well and only the Save on closing
    // fails.
    QFile::setPermissions(batchFile(), QFile::ReadOwner);
    type(QStringLiteral("Type=DOS"));
    m_messages.answers = {MessageSink::Yes};
    if (closeBox)
        window()->close();
    else
        action("mnuExit")->trigger();
    // One answer is enough: the second message has just an OK button and takes nothing from the
    // list.
    QCOMPARE(m_messages.shown,
             Shown({{kSaveQuestion, kQuestionYesNo}, {SaveFailedMessage, kExclamationOk}}));
    // The unsaved text lives only in this window, so a Save that failed has to stop the closing.
    QVERIFY(window());
    QCOMPARE(areaText(*area()), QStringLiteral("[Batch 1]\nType=DOS"));

    // Once the file may be written again, the same Exit saves and closes.
    QFile::setPermissions(batchFile(), QFile::ReadOwner | QFile::WriteOwner);
    m_messages.shown.clear();
    m_messages.answers = {MessageSink::Yes};
    action("mnuExit")->trigger();
    QCOMPARE(m_messages.shown, Shown({{kSaveQuestion, kQuestionYesNo}}));
    QVERIFY(!window());
    // The text typed before the failed attempt reaches the file on the second Exit, without being
    // typed again.
    QCOMPARE(m_home->read(FileNames::BatchFile), QByteArray("[Batch 1]\r\nType=DOS"));
}

void TestScriptEditor::debugSelectsTheFaultInTheTextArea_data()
{
    // Each entry of messages is a message box of its own, while the warnings are the lines of a
    // single one. Positions count a line break as one character, though the file mostly has two
    // bytes there.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("warnings"); // the lines of one further message, if any
    // The syntax error's selection when there is one, else the first warning's.
    QTest::addColumn<int>("start"); // in the text area; -1 for no selection
    QTest::addColumn<QString>("selected");

    const QString ok = QStringLiteral("No syntax errors!");
    const QString notice = QStringLiteral("There are no more valid settings in Quorvandelith.ini");
    // "true" is a program found on PATH: the batch draws no warning.
    QTest::newRow("no errors") << crlf({"[Batch 1]", "Type=DOS", "ExecuteDay 1=2",
                                        "StartTime=08:00", "ExecuteMacro=true"})
                               << QStringList{ok} << QStringList() << -1 << "";
    // A section with only a comment in it draws the notice, and the check still ends in the
    // message of no errors.
    QTest::newRow("notice, then no errors") << crlf({"[Batch 1]", ";no keys yet"})
                                            << QStringList{notice, ok} << QStringList() << -1 << "";
    // The header and its break take 10 characters and Type=DOS with its break 9, so Name starts at
    // 19. In the file's bytes it would be 21.
    QTest::newRow("invalid key on the third line")
        << crlf({"[Batch 1]", "Type=DOS", "Name=x"}) << QStringList{"Invalid Key, Name"}
        << QStringList{"Warning: Line 3: the key Name is never read"} << 19 << "Name";
    QTest::newRow("invalid value in the second section")
        << crlf({"[Batch 1]", "Type=DOS", "[Batch 2]", "Type=Word 97"})
        << QStringList{"Invalid Value, Word 97"}
        << QStringList{"Warning: Line 4: Type=Word 97 is none of MSAccess, MSWordVBA, MSExcelVBA, "
                       "DOS or Shell: the batch runs ExecuteMacro as a command line"}
        << 34 << "Word 97";
    QTest::newRow("invalid section after two sections")
        << crlf({"[Batch 1]", "Type=DOS", "[Batch 2]", "Type=Shell", "[Batch x]"})
        << QStringList{"Invalid Section, Batch x"}
        << QStringList{"Warning: Line 5: [Batch x] is never read: the list of batches ends "
                       "before [Batch 3], which is missing"}
        << 40 << "[Batch x]";
    // The blank line's CR LF is taken as part of the key. In the area it is one break, at position
    // 10, so the selection starts there and not at the T of Type.
    QTest::newRow("blank line joined to the key")
        << crlf({"[Batch 1]", "", "Type=DOS"}) << QStringList{"Invalid Key, \r\nType"}
        << QStringList() << 10 << "\nType";
    // The skip after the header stops on the LF: the key starts inside the line end.
    QTest::newRow("blank after the header")
        << crlf({"[Batch 1] ", "Type=DOS"}) << QStringList{"Invalid Key, \nType"} << QStringList()
        << 10 << "\nType";
    QTest::newRow("comment, key with line end, then invalid key")
        << crlf({"[Batch 1]", "Type=DOS", ";Kind=x", "Kind=1"}) << QStringList{"Invalid Key, Kind"}
        << QStringList{"Warning: Line 4: the key Kind is never read"} << 20 << "Kind";
    // An LF file gets the findings of the same file with CR LF, selected in its own text.
    QTest::newRow("LF file") << QByteArray("[Batch 1]\nType=DOS\nType=XDOS\n")
                             << QStringList{"Invalid Value, XDOS"}
                             << QStringList{"Warning: Line 3: Type stands twice in [Batch 1]; "
                                            "only the first (line 2) is read"}
                             << 24 << "XDOS";

    // No syntax error: the first warning is selected, past three CR LF line ends.
    QTest::newRow("warning after no errors")
        << crlf({"[Batch 1]", "Type=DOS", "ExecuteDay 1=2", "StartTime=noon", "ExecuteMacro=true"})
        << QStringList{ok}
        << QStringList{"Warning: Line 4: StartTime=noon is not a time of day: the batch does not "
                       "run on its days (Type mismatch); the batches after it still do"}
        << 34 << "StartTime=noon";
    QTest::newRow("two warnings after no errors")
        << crlf({"[Batch 1]", "Type=DOS", "ExecuteDay 1=2"}) << QStringList{ok}
        << QStringList{"Warning: Line 1: [Batch 1] has no StartTime: the batch does not run on "
                       "its days (Type mismatch); the batches after it still do",
                       "Warning: Line 1: [Batch 1] has no command line (ExecuteMacro)"}
        << 0 << "[Batch 1]";
    // A notice is no syntax error, so the warning's place is selected, the header at 10.
    QTest::newRow("warning after a notice")
        << crlf({"[Batch 1]", "[Batch 2]"}) << QStringList{notice, ok}
        << QStringList{"Warning: Line 2: [Batch 2] is never read: the list of batches ends at "
                       "[Batch 1] (line 1), whose Type is missing"}
        << 10 << "[Batch 2]";

    // A long list stays readable: the first twenty, then how many more.
    QList<const char *> repeated{"[Batch 1]", "Type=DOS", "LastBatch=1"};
    QStringList listed;
    for (int line = 4; line <= 28; ++line) {
        repeated.append("LastBatch=1");
        if (listed.size() < 20)
            listed.append(QStringLiteral("Warning: Line %1: LastBatch stands twice in [Batch 1]; "
                                         "only the first (line 3) is read")
                              .arg(line));
    }
    listed.append(QStringLiteral("and 5 more"));
    QByteArray longList;
    for (const char *line : repeated)
        longList += QByteArray(line) + "\r\n";
    QTest::newRow("twenty-five warnings")
        << longList << QStringList{ok} << listed << 31 << "LastBatch";
}

void TestScriptEditor::debugSelectsTheFaultInTheTextArea()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, warnings);
    QFETCH(int, start);
    QFETCH(QString, selected);
    m_home->write(FileNames::BatchFile, file);
    QVERIFY(show());
    action("mnuOpen")->trigger();
    const QString text = areaText(*area());
    // Takes the focus away from the text area, so that finding it there after Debug shows that
    // Debug moved it.
    window()->menuBar()->setFocus();
    QVERIFY(!area()->hasFocus());

    action("mnuDebug")->trigger();

    Shown expected;
    for (const QString &message : messages)
        expected.append({message, kInformation});
    // The warnings come last and in one box, after the message about the syntax.
    if (!warnings.isEmpty())
        expected.append({warnings.join(u'\n'), kExclamationOk});
    QCOMPARE(m_messages.shown, expected);
    // The hourglass shows over the whole window while each message is up, and only then.
    QCOMPARE(m_messages.windowCursors, QList<Qt::CursorShape>(expected.size(), Qt::WaitCursor));
    QCOMPARE(m_messages.areaCursors, QList<Qt::CursorShape>(expected.size(), Qt::WaitCursor));
    // The two cursors are checked apart because the viewport has its own: the window goes back to
    // the arrow and the text area to its I-beam.
    QCOMPARE(window()->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(area()->viewport()->cursor().shape(), Qt::IBeamCursor);

    const QTextCursor cursor = area()->textCursor();
    // With nothing to point at, Debug leaves the focus where it was, on the menu bar.
    if (start < 0) {
        QVERIFY(!cursor.hasSelection());
        QVERIFY(!area()->hasFocus());
    } else {
        QCOMPARE(cursor.selectionStart(), start);
        QCOMPARE(AreaText(*area()).mid(cursor.selectionStart(),
                                       cursor.selectionEnd() - cursor.selectionStart()),
                 selected);
        // Retried, since focus may come back only after events are handled.
        QTRY_VERIFY(area()->hasFocus());
    }
    // The check changes neither the text nor its saved state.
    QCOMPARE(areaText(*area()), text);
    m_messages.shown.clear();
    action("mnuExit")->trigger();
    // The text came from Open unchanged, so a question here would mean that the check or its
    // selection had marked it as changed.
    QCOMPARE(m_messages.shown, Shown());
}

// Text typed into a new window is checked with the CR LF line ends a Save would write.
void TestScriptEditor::debugOnTypedText()
{
    QVERIFY(show());
    type(QStringLiteral("[Batch 1]"));
    QTest::keyClick(area(), Qt::Key_Return);
    type(QStringLiteral("Type=DOS"));
    QTest::keyClick(area(), Qt::Key_Return);
    QTest::keyClick(area(), Qt::Key_Return);
    type(QStringLiteral("Foo=1"));
    action("mnuDebug")->trigger();
    // The warnings follow; the error keeps its selection.
    QCOMPARE(m_messages.shown, Shown({{QStringLiteral("Invalid Key, \r\nFoo"), kInformation},
                                      {QStringLiteral("Warning: Line 4: the key Foo is never read"),
                                       kExclamationOk}}));
    const QTextCursor cursor = area()->textCursor();
    // The first two lines take 10 and 9 characters, so 19 is the break of the empty line, where
    // the reported key begins.
    QCOMPARE(cursor.selectionStart(), 19);
    // selectedText() gives a line break as U+2029, unlike areaText().
    QCOMPARE(cursor.selectedText(), QStringLiteral("\u2029Foo"));
}

void TestScriptEditor::showAtSelectsTheSectionsHeader_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<int>("start"); // in the text area; -1 for no selection
    QTest::addColumn<QString>("selected");
    const QByteArray two = crlf({"[Batch 1]", "Type=DOS", "[Batch 2]", "Type=Shell"});
    QTest::newRow("as the scheduler writes it") << two << "Batch 2" << 19 << "[Batch 2]";
    QTest::newRow("first section") << two << "Batch 1" << 0 << "[Batch 1]";
    QTest::newRow("other case, blanks in the brackets")
        << crlf({"[Batch 1]", "Type=DOS", "  [ batch 2 ] ", "Type=Shell"}) << "Batch 2" << 21
        << "[ batch 2 ]";
    // Batch 2 is also the beginning of Batch 20, so only a match of the whole name finds the
    // second header, at 11 + 9 = 20.
    QTest::newRow("a longer number first")
        << crlf({"[Batch 20]", "Type=DOS", "[Batch 2]", "Type=Shell"}) << "Batch 2" << 20
        << "[Batch 2]";
    QTest::newRow("a repeated section: the first, which the scan reads")
        << crlf({"[Batch 1]", "[Batch 2]", "Type=DOS", "[BATCH 2]", "Type=Shell"}) << "Batch 2"
        << 10 << "[Batch 2]";
    // The name stands inside a comment here and must not be taken for a header.
    QTest::newRow("a header only in a comment")
        << crlf({"[Batch 1]", ";[Batch 2]", "Type=DOS"}) << "Batch 2" << -1 << "";
    QTest::newRow("section not in the file") << two << "Batch 3" << -1 << "";
}

// The scheduler's batch file is loaded as Open loads it, and the batch's header selected.
void TestScriptEditor::showAtSelectsTheSectionsHeader()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(int, start);
    QFETCH(QString, selected);
    m_home->write(FileNames::BatchFile, file);
    QVERIFY(showAt(section));
    QCOMPARE(m_messages.shown, Shown());
    // The text with CR LF put back must equal the file. The rows are plain ASCII, so Latin-1 loses
    // nothing.
    QCOMPARE(ScriptFileText(*area(), u"\r\n").toLatin1(), file);
    if (start < 0) {
        QVERIFY(!area()->textCursor().hasSelection());
    } else {
        QCOMPARE(area()->textCursor().selectionStart(), start);
        QCOMPARE(selection(), selected);
        QTRY_VERIFY(area()->hasFocus());
    }
    // Loaded as Open loads it: nothing to save, and a Save rewrites the same bytes.
    action("mnuSave")->trigger();
    QCOMPARE(m_messages.shown, Shown());
    QCOMPARE(m_home->read(FileNames::BatchFile), file);
    action("mnuExit")->trigger();
    QCOMPARE(m_messages.shown, Shown());
}

void TestScriptEditor::showAtScrollsTheHeaderToTheTop_data()
{
    QTest::addColumn<int>("batch");
    QTest::addColumn<bool>("atTop"); // the last batches cannot scroll up to the top
    QTest::newRow("first") << 1 << true;
    QTest::newRow("middle") << 40 << true;
    QTest::newRow("last") << 80 << false;
}

// The header shows at the top of the text area with its batch's keys below it.
void TestScriptEditor::showAtScrollsTheHeaderToTheTop()
{
    QFETCH(int, batch);
    QFETCH(bool, atTop);
    QByteArray file;
    // Three lines for each batch, 240 in all, many more than the text area shows at once.
    for (int n = 1; n <= 80; ++n)
        file += QStringLiteral("[Batch %1]\r\nType=DOS\r\nExecuteMacro=true\r\n").arg(n).toLatin1();
    m_home->write(FileNames::BatchFile, file);
    QVERIFY(showAt(QStringLiteral("Batch %1").arg(batch)));
    QCOMPARE(selection(), QStringLiteral("[Batch %1]").arg(batch));
    const int headerLine = (batch - 1) * 3;
    QCOMPARE(area()->textCursor().blockNumber(), headerLine);
    QVERIFY(area()->viewport()->rect().contains(area()->cursorRect()));
    // The last header cannot reach the top, as too little text follows it; there it is enough that
    // the area has scrolled and the caret is in view.
    if (atTop)
        QCOMPARE(topVisibleLine(), headerLine);
    else
        QVERIFY(topVisibleLine() > 0);
}

// A text with unsaved changes stays as the user left it, and the header is found in it.
void TestScriptEditor::showAtKeepsUnsavedEdits()
{
    m_home->write(FileNames::BatchFile, crlf({"[Batch 1]", "Type=DOS", "[Batch 2]", "Type=Shell"}));
    QVERIFY(show());
    // The file was read as the window opened; the user writes another text.
    area()->clear();
    // The empty entry adds a blank line that the file on disk does not have, so the header to be
    // found stands at another position than in the file.
    for (const char *line : {"[Batch 1]", "Type=DOS", ""}) {
        type(QString::fromLatin1(line));
        QTest::keyClick(area(), Qt::Key_Return);
    }
    type(QStringLiteral("[batch 2]"));
    const QString edited = areaText(*area());

    QCOMPARE(showAt(QStringLiteral("Batch 2")), window());
    QCOMPARE(m_messages.shown, Shown());
    QCOMPARE(areaText(*area()), edited);
    // 10 + 9 + 1 for the blank line, where the file has the header at 19. Together with the small
    // b this shows that the user's text was searched.
    QCOMPARE(area()->textCursor().selectionStart(), 20);
    QCOMPARE(selection(), QStringLiteral("[batch 2]"));

    // Still unsaved; a section missing from the user's text selects nothing and keeps it too.
    QVERIFY(showAt(QStringLiteral("Batch 3")));
    QCOMPARE(areaText(*area()), edited);
    exitAskingToSave();
}

// An open window with nothing unsaved shows the file as it is now: a scan may have
// written to it since it was opened.
void TestScriptEditor::showAtReloadsTheOpenWindowsSavedText()
{
    m_home->write(FileNames::BatchFile, crlf({"[Batch 1]", "Type=DOS", "LastBatch=2"}));
    frmScriptEditor *editor = show();
    QVERIFY(editor);
    action("mnuOpen")->trigger();
    // Minimized so that showAt has to bring the window back as well as load it again.
    editor->showMinimized();
    QTRY_VERIFY(editor->isMinimized());
    QVERIFY(m_home->store.SetProfileValue(QStringLiteral("Batch 1"), QStringLiteral("LastBatch"),
                                          QStringLiteral("5"), FileNames::BatchFile));

    QCOMPARE(showAt(QStringLiteral("Batch 1")), editor);
    QVERIFY(!editor->isMinimized());
    QCOMPARE(m_messages.shown, Shown());
    // LastBatch=5 is the store's later write, so the text was read again although the window was
    // already open.
    QCOMPARE(areaText(*area()), QStringLiteral("[Batch 1]\nType=DOS\nLastBatch=5\n"));
    QCOMPARE(selection(), QStringLiteral("[Batch 1]"));
    // What it loaded is what a Save compares with: no question about changes on disk.
    type(QStringLiteral("StartTime=08:00"));
    action("mnuSave")->trigger();
    QCOMPARE(m_messages.shown, Shown());
    QCOMPARE(m_home->read(FileNames::BatchFile),
             crlf({"[Batch 1]", "Type=DOS", "LastBatch=5"}) + "StartTime=08:00");
}

void TestScriptEditor::showAtWithoutALoadableFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<Shown>("messages");
    QTest::newRow("no batch file") << "missing" << Shown();
    QTest::newRow("no directory either") << "no directory" << Shown();
    QTest::newRow("batch file is a directory")
        << "directory" << Shown({{OpenFailedMessage, kExclamationOk}});
}

// A missing batch file is not made by merely showing the editor; one that cannot be read
// fails as Open fails.
void TestScriptEditor::showAtWithoutALoadableFile()
{
    QFETCH(QString, fault);
    QFETCH(Shown, messages);
    std::optional<ProfileStore> elsewhere;
    // The directory is not there, and the last check on "new" makes sure that showing the editor
    // does not make it.
    if (fault == QLatin1String("no directory"))
        m_store = &elsewhere.emplace(m_home->file(QStringLiteral("new/home")));
    if (fault == QLatin1String("directory"))
        QVERIFY(QDir(m_home->path()).mkdir(FileNames::BatchFile));

    QVERIFY(showAt(QStringLiteral("Batch 1")));
    QCOMPARE(m_messages.shown, messages);
    QVERIFY(areaText(*area()).isEmpty());
    // Lists files only, so the directory standing under the batch file's name in one row does not
    // count.
    QCOMPARE(QDir(m_home->path()).entryList(QDir::Files), QStringList());
    QVERIFY(!QFileInfo::exists(m_home->file(QStringLiteral("new"))));
    // The directory row already has its message of the failed loading; only what Exit adds is of
    // interest now.
    m_messages.shown.clear();
    action("mnuExit")->trigger();
    QCOMPARE(m_messages.shown, Shown());
}

void TestScriptEditor::copyAndCut()
{
    m_home->write(FileNames::BatchFile, crlf({"[Batch 1]", "Type=DOS"}));
    QVERIFY(show());
    action("mnuOpen")->trigger();
    QTextCursor selection = area()->textCursor();
    // Position 7 is the 1 in the header and 14 is just behind Type, so the copied piece spans a
    // line break.
    selection.setPosition(7);
    selection.setPosition(14, QTextCursor::KeepAnchor); // "1]\nType"
    area()->setTextCursor(selection);

    QTest::keyClick(area(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1]\nType"));
    QCOMPARE(areaText(*area()), QStringLiteral("[Batch 1]\nType=DOS\n"));
    action("mnuExit")->trigger();
    QCOMPARE(m_messages.shown, Shown()); // Copy is no change

    QVERIFY(show());
    action("mnuOpen")->trigger();
    // The first window is closed, so the cursor has to be taken anew from the second window's
    // document before positions are set.
    selection = area()->textCursor();
    selection.setPosition(10);
    selection.setPosition(14, QTextCursor::KeepAnchor);
    area()->setTextCursor(selection);
    QTest::keyClick(area(), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Type"));
    // Only the four characters from 10 to 14 are gone; the line break before them stays.
    QCOMPARE(areaText(*area()), QStringLiteral("[Batch 1]\n=DOS\n"));
    m_messages.answers = {MessageSink::No};
    action("mnuExit")->trigger();
    QCOMPARE(m_messages.shown, Shown({{kSaveQuestion, kQuestionYesNo}})); // Cut is a change
}

void TestScriptEditor::copyWithNothingSelectedEmptiesTheClipboard()
{
    QVERIFY(show());
    type(QStringLiteral("abc"));
    QGuiApplication::clipboard()->setText(QStringLiteral("older"));
    // Typing leaves a caret and no selection. The Edit menu has not been opened, so Copy is still
    // enabled and the key reaches it.
    QTest::keyClick(area(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    QCOMPARE(areaText(*area()), QStringLiteral("abc"));
}

void TestScriptEditor::paste_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("result");
    // In Type=Shell the value runs from 5 to 10 and the equals sign is at 4. Equal from and to
    // means a caret without a selection.
    QTest::newRow("replaces the selection") << "DOS" << 5 << 10 << "Type=DOS";
    QTest::newRow("inserts at the caret") << "1" << 4 << 4 << "Type1=Shell";
    QTest::newRow("line ends become line breaks") << "a\r\nb" << 0 << 0 << "a\nbType=Shell";
    // Positions 4 to 10 are =Shell. Pasting nothing over a selection still deletes it.
    QTest::newRow("empty clipboard removes the selection") << "" << 4 << 10 << "Type";
}

void TestScriptEditor::paste()
{
    QFETCH(QString, clipboard);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, result);
    QVERIFY(show());
    type(QStringLiteral("Type=Shell"));
    // Left alone in the row with the empty text, which relies on init having cleared the
    // clipboard.
    if (!clipboard.isEmpty())
        QGuiApplication::clipboard()->setText(clipboard);
    QTextCursor selection = area()->textCursor();
    selection.setPosition(from);
    // KeepAnchor stretches the selection from the first position to the second; when both are the
    // same, only the caret moves.
    selection.setPosition(to, QTextCursor::KeepAnchor);
    area()->setTextCursor(selection);
    QTest::keyClick(area(), Qt::Key_I, Qt::ControlModifier);
    QCOMPARE(areaText(*area()), result);
}

void TestScriptEditor::editMenuEnablesCopyAndCutWhenItOpens()
{
    QVERIFY(show());
    type(QStringLiteral("Type=DOS"));
    QGuiApplication::clipboard()->setText(QStringLiteral("older"));

    openEditMenu();
    // Nothing is selected as the menu opens, so Copy and Cut go grey, while Paste stays enabled
    // with text on the clipboard.
    QVERIFY(!action("mnuCopy")->isEnabled());
    QVERIFY(!action("mnuCut")->isEnabled());
    QVERIFY(action("mnuPaste")->isEnabled());

    // Selecting afterwards changes nothing until the menu opens again.
    area()->selectAll();
    // The editor sets these states as the menu opens and does not follow the selection, so they
    // still show what was true then.
    QVERIFY(!action("mnuCopy")->isEnabled());
    QVERIFY(!action("mnuCut")->isEnabled());
    // Meanwhile the keys are the text area's own: with nothing selected Ctrl+C keeps the
    // clipboard, where the menu's Copy would empty it.
    QTest::keyClick(area(), Qt::Key_End);
    // A disabled action does not take its shortcut, so the key goes on to the text area.
    QTest::keyClick(area(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("older"));
    area()->selectAll();
    QTest::keyClick(area(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Type=DOS"));

    // The whole text is still selected from the step before, so this opening enables both items
    // again.
    openEditMenu();
    QVERIFY(action("mnuCopy")->isEnabled());
    QVERIFY(action("mnuCut")->isEnabled());
    QGuiApplication::clipboard()->setText(QStringLiteral("older"));
    // Now handled by the menu's Cut. The clipboard was set to another text first, so finding
    // Type=DOS there shows that the cut put it there.
    QTest::keyClick(area(), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Type=DOS"));
    QVERIFY(areaText(*area()).isEmpty());
    // Enabled, Ctrl+C is the menu's Copy: nothing selected empties the clipboard.
    QTest::keyClick(area(), Qt::Key_C, Qt::ControlModifier);
    // The same key with nothing selected kept the clipboard while Copy was disabled; the
    // difference lies only in the state left by the last opening of the menu.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
}

// Supplies main() with the application object and the run of the tests. The moc output is included
// below it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestScriptEditor)
#include "tst_scripteditor.moc"
