#include "editor/TextEdit.h"

#include "editor/ScriptText.h"
#include "platform/MessageSink.h"
#include "store/FileReplace.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace {

const QByteArray NewFileText = QByteArrayLiteral("[Batch 1]");

// The file's bytes, or nothing when it cannot be read whole within the limit.
std::optional<QByteArray> readScriptFile(const QString &path)
{
    QFile in(path);
    if (!QFileInfo(path).isFile() || !in.open(QIODevice::ReadOnly) ||
        in.size() > MaxScriptFileBytes)
        return std::nullopt;
    // Read to the end: the file may have grown since its size was taken.
    QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError || bytes.size() > MaxScriptFileBytes)
        return std::nullopt;
    return bytes;
}

bool createScriptFile(const QString &path)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool written = out.write(NewFileText) == NewFileText.size();
    out.close();
    return written && out.error() == QFileDevice::NoError;
}

// Whether the file holds what the editor last read or wrote; false when it never did.
bool matchesDisk(const QString &path, const std::optional<QByteArray> &known)
{
    QFile current(path);
    return known && current.open(QIODevice::ReadOnly) && current.readAll() == *known;
}

} // namespace

QString EncodingProblemMessage(const QString &path, const QString &problem)
{
    return QStringLiteral("%1 cannot be opened: %2.").arg(path, problem);
}

bool OpenScriptFile(const QString &path, QPlainTextEdit &textArea, ScriptFileState &state,
                    MessageSink &messages)
{
    std::optional<QByteArray> bytes;
    if (!path.isEmpty() && (QFileInfo::exists(path) || createScriptFile(path)))
        bytes = readScriptFile(path);
    if (!bytes) {
        messages.show(OpenFailedMessage, MessageSink::OkOnly | MessageSink::Exclamation);
        return false;
    }
    auto [text, encoding, problem] = ScriptText::decode(*bytes);
    if (!problem.isEmpty()) {
        messages.show(EncodingProblemMessage(path, problem),
                      MessageSink::OkOnly | MessageSink::Exclamation);
        return false;
    }
    state.lineEnd = ScriptText::lineEndOf(text);
    state.encoding = encoding;
    state.diskBytes = *bytes;
    textArea.setPlainText(text);
    return true;
}

bool SaveScriptFile(const QString &path, const QPlainTextEdit &textArea, ScriptFileState &state,
                    MessageSink &messages)
{
    const auto failed = [&messages] {
        messages.show(SaveFailedMessage, MessageSink::OkOnly | MessageSink::Exclamation);
        return false;
    };
    const auto bytes = ScriptText::encode(ScriptFileText(textArea, state.lineEnd), state.encoding);
    if (!bytes || path.isEmpty() || IsReadOnlyFile(path))
        return failed();
    if (QFileInfo::exists(path) && !matchesDisk(path, state.diskBytes) &&
        messages.show(ChangedOnDiskQuestion, MessageSink::YesNo | MessageSink::Exclamation) !=
            MessageSink::Yes)
        return false;
    // A directory the user may not write in still lets an existing file be rewritten.
    if (!ReplaceFileBytes(path, *bytes, nullptr, true))
        return failed();
    state.diskBytes = *bytes;
    return true;
}

QString AreaText(const QPlainTextEdit &textArea)
{
    // The raw text keeps what toPlainText() would change (no-break spaces become blanks
    // there); only the block separators need turning into line breaks.
    QString text = textArea.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

QString ScriptFileText(const QPlainTextEdit &textArea, QStringView lineEnd)
{
    return ScriptText::toFileText(AreaText(textArea), lineEnd);
}

void SelectFileRange(QPlainTextEdit &textArea, QStringView lineEnd, qsizetype start,
                     qsizetype length)
{
    const QString areaText = AreaText(textArea);
    const qsizetype from = ScriptText::areaPosition(areaText, lineEnd.size(), start, false);
    const qsizetype to = ScriptText::areaPosition(areaText, lineEnd.size(), start + length, true);
    QTextCursor selection = textArea.textCursor();
    selection.setPosition(int(from));
    selection.setPosition(int(to), QTextCursor::KeepAnchor);
    textArea.setTextCursor(selection);
    textArea.ensureCursorVisible();
}
