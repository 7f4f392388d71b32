#include "editor/ScriptEditor.h"

#include "checker/BatchBlocks.h"
#include "checker/BatchWarnings.h"
#include "editor/CheckScriptSyntax.h"
#include "platform/MessageSink.h"
#include "platform/Twips.h"
#include "store/FileNames.h"
#include "store/ProfileStore.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QStyle>

#include <optional>

namespace {

const QString SaveChangesQuestion = QStringLiteral("Save changes to Script file?");

QPointer<frmScriptEditor> g_editor;

// A sheet of paper with lines of text: the editor's own 32 x 32 icon.
QIcon editorIcon()
{
    QPixmap image(32, 32);
    image.fill(Qt::transparent);
    QPainter paint(&image);
    paint.setPen(QColor(40, 40, 40));
    paint.setBrush(Qt::white);
    const QPoint sheet[] = {{5, 1}, {21, 1}, {27, 7}, {27, 30}, {5, 30}};
    paint.drawPolygon(sheet, std::size(sheet));
    paint.drawPolyline(QPolygon({QPoint(21, 1), QPoint(21, 7), QPoint(27, 7)}));
    paint.setPen(QColor(0, 0, 160));
    for (int y = 11; y <= 26; y += 3)
        paint.drawLine(9, y, y % 2 ? 23 : 18, y);
    return QIcon(image);
}

// The selection as text, with its line breaks as "\n".
QString selectedText(const QPlainTextEdit &area)
{
    QString text = area.textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

// The header of the section the scheduler reads by that name: the first one whose name
// matches without regard to letter case.
std::optional<Piece> sectionHeader(QStringView fileText, const QString &section)
{
    const QString wanted = section.trimmed();
    for (const Block &block : blocksOf(fileText)) {
        if (block.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return block.headerText;
    }
    return std::nullopt;
}

} // namespace

namespace {

// Shows the one window; true when it was made now (and has read the file).
bool showEditor(MessageSink &messages, ProfileStore &store)
{
    // A window closed a moment ago is hidden and waiting for deletion: load a new one.
    if (g_editor && g_editor->isVisible()) {
        g_editor->setWindowState(g_editor->windowState() & ~Qt::WindowMinimized);
        g_editor->raise();
        g_editor->activateWindow();
        return false;
    }
    g_editor = new frmScriptEditor(messages, store);
    g_editor->setAttribute(Qt::WA_DeleteOnClose);
    g_editor->show();
    return true;
}

} // namespace

void ShowScriptEditor(MessageSink &messages, ProfileStore &store)
{
    showEditor(messages, store);
}

void ShowScriptEditorAt(MessageSink &messages, ProfileStore &store, const QString &section)
{
    const bool made = showEditor(messages, store);
    g_editor->showSection(section, !made);
}

frmScriptEditor::frmScriptEditor(MessageSink &messages, ProfileStore &store)
    : m_messages(messages), m_store(store)
{
    setObjectName(QStringLiteral("frmScriptEditor"));
    setWindowTitle(QStringLiteral("Script Editor"));
    setWindowIcon(editorIcon());
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(7.8);
    font.setBold(true);
    setFont(font);

    auto *client = new QWidget(this);
    setCentralWidget(client);
    txtEditor = new QPlainTextEdit(client);
    txtEditor->setObjectName(QStringLiteral("txtEditor"));
    // Fixed place and size: the text area does not follow the window's size.
    txtEditor->setGeometry(TwipsRect(48, 36, 6444, 4932));
    txtEditor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtEditor->installEventFilter(this);
    connect(txtEditor, &QPlainTextEdit::textChanged, this, [this] { ScriptSaved = false; });

    buildMenus();

    const QSize clientSize = TwipsSize(6528, 5028);
    resize(clientSize.width(), clientSize.height() + menuBar()->sizeHint().height());
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen->availableGeometry()));

    ScriptFileName = m_store.ProfileFilePath(FileNames::BatchFile);
    ScriptSaved = true;
    // The file it edits, at once; a missing one is made by Open or Save only.
    if (QFileInfo::exists(ScriptFileName))
        open();
    showFileName();
}

void frmScriptEditor::showFileName()
{
    setWindowTitle(ScriptFileName.isEmpty() ? QStringLiteral("Script Editor")
                                            : QStringLiteral("Script Editor - ") + ScriptFileName);
}

void frmScriptEditor::buildMenus()
{
    const auto item = [this](QMenu *menu, const char *name, const QString &caption,
                             void (frmScriptEditor::*handler)()) {
        QAction *action = menu->addAction(caption, this, handler);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };

    QMenu *mnuScriptFile = menuBar()->addMenu(QStringLiteral("Script File"));
    mnuScriptFile->setObjectName(QStringLiteral("mnuScriptFile"));
    item(mnuScriptFile, "mnuOpen", QStringLiteral("&Open"), &frmScriptEditor::mnuOpen_Click);
    item(mnuScriptFile, "mnuDebug", QStringLiteral("&Debug"), &frmScriptEditor::mnuDebug_Click);
    item(mnuScriptFile, "mnuSave", QStringLiteral("&Save"), &frmScriptEditor::mnuSave_Click);
    mnuScriptFile->addSeparator()->setObjectName(QStringLiteral("a"));
    item(mnuScriptFile, "mnuExit", QStringLiteral("Exit"), &frmScriptEditor::mnuExit_Click);

    mnuEdit = menuBar()->addMenu(QStringLiteral("Edit"));
    mnuEdit->setObjectName(QStringLiteral("mnuEdit"));
    connect(mnuEdit, &QMenu::aboutToShow, this, &frmScriptEditor::mnuEdit_Click);
    mnuCopy = item(mnuEdit, "mnuCopy", QStringLiteral("Copy"), &frmScriptEditor::mnuCopy_Click);
    mnuCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    mnuCut = item(mnuEdit, "mnuCut", QStringLiteral("Cut"), &frmScriptEditor::mnuCut_Click);
    mnuCut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    mnuPaste = item(mnuEdit, "mnuPaste", QStringLiteral("Paste"), &frmScriptEditor::mnuPaste_Click);
    mnuPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
}

void frmScriptEditor::mnuOpen_Click()
{
    open();
}

bool frmScriptEditor::open()
{
    m_store.EnsureSchedulerDirectory();
    ScriptFileName = m_store.ProfileFilePath(FileNames::BatchFile);
    // A failed Open that left the text as it was must not mark its changes as saved.
    showFileName();
    if (!OpenScriptFile(ScriptFileName, *txtEditor, m_file, m_messages))
        return false;
    ScriptSaved = true;
    return true;
}

void frmScriptEditor::showSection(const QString &section, bool reload)
{
    // Never discard an edit; a missing file stays missing until the user opens or saves.
    if (reload && ScriptSaved && QFileInfo::exists(m_store.ProfileFilePath(FileNames::BatchFile)))
        open();
    const std::optional<Piece> header =
        sectionHeader(ScriptFileText(*txtEditor, m_file.lineEnd), section);
    if (!header)
        return;
    // From the end, scrolling into view brings the header to the top with its keys below it.
    txtEditor->moveCursor(QTextCursor::End);
    txtEditor->ensureCursorVisible();
    SelectFileRange(*txtEditor, m_file.lineEnd, header->start, header->length);
    txtEditor->setFocus();
}

void frmScriptEditor::mnuSave_Click()
{
    save();
}

bool frmScriptEditor::save()
{
    m_store.EnsureSchedulerDirectory();
    ScriptFileName = m_store.ProfileFilePath(FileNames::BatchFile);
    showFileName();
    if (!SaveScriptFile(ScriptFileName, *txtEditor, m_file, m_messages))
        return false;
    ScriptSaved = true;
    return true;
}

void frmScriptEditor::mnuDebug_Click()
{
    const bool errorSelected = CheckScriptSyntax(*txtEditor, m_file.lineEnd, m_messages);
    // The documents and programs are looked up as the scan in this process looks them up.
    const CheckContext context =
        CheckContext::forBatchFile(m_store.ProfileFilePath(FileNames::BatchFile));
    // A syntax error keeps its selection: the user mends that first.
    ShowScriptWarnings(*txtEditor, m_file.lineEnd, context, m_messages, !errorSelected);
}

void frmScriptEditor::mnuExit_Click()
{
    close();
}

// Exit and the close box alike.
void frmScriptEditor::closeEvent(QCloseEvent *event)
{
    if (!ScriptSaved &&
        m_messages.show(SaveChangesQuestion, MessageSink::YesNo | MessageSink::Question) ==
            MessageSink::Yes &&
        !save()) {
        event->ignore();
        return;
    }
    event->accept();
}

void frmScriptEditor::mnuEdit_Click()
{
    const bool selected = txtEditor->textCursor().hasSelection();
    mnuCopy->setEnabled(selected);
    mnuCut->setEnabled(selected);
}

void frmScriptEditor::mnuCopy_Click()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    const QString text = selectedText(*txtEditor);
    if (!text.isEmpty())
        clipboard->setText(text);
}

void frmScriptEditor::mnuCut_Click()
{
    mnuCopy_Click();
    txtEditor->insertPlainText(QString());
}

void frmScriptEditor::mnuPaste_Click()
{
    txtEditor->insertPlainText(QGuiApplication::clipboard()->text());
}

// The text area would take Ctrl+C and Ctrl+X for itself; they are the Edit menu's while
// it has them enabled. A disabled item leaves the key to the text area, as a disabled
// menu shortcut does.
bool frmScriptEditor::eventFilter(QObject *watched, QEvent *event)
{
    const bool key = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
    if (watched != txtEditor || !key)
        return QMainWindow::eventFilter(watched, event);
    const QKeySequence pressed(static_cast<QKeyEvent *>(event)->keyCombination());
    for (QAction *action : {mnuCopy, mnuCut, mnuPaste}) {
        if (action->shortcut() != pressed || !action->isEnabled())
            continue;
        if (event->type() == QEvent::ShortcutOverride)
            event->accept();
        else
            action->trigger();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
