#pragma once

#include "editor/ScriptText.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>

class MessageSink;
class QPlainTextEdit;

// The script file routines of the editor: the batch file as one text in a text area.
// Failures are shown through the MessageSink with an exclamation icon and never reach
// the caller beyond the result.

inline const QString OpenFailedMessage = QStringLiteral(
    "Error encountered while trying to open file. You can't work with files over 64K.");
inline const QString SaveFailedMessage =
    QStringLiteral("Error occurred trying to close file, please retry.");
inline const QString ChangedOnDiskQuestion = QStringLiteral(
    "The batch file has changed on disk since the editor last opened or saved it (the "
    "scheduler writes LastBatch and counter values into it). Saving now replaces those "
    "changes with the editor's text. Overwrite the file?");

// The largest file the text area takes; Open fails with OpenFailedMessage beyond it.
inline constexpr qint64 MaxScriptFileBytes = 16 * 1024 * 1024;

// What the editor keeps of the file it works on: how its text goes back to disk, and the
// bytes it last read from or wrote to the file (none before the first Open or Save).
struct ScriptFileState {
    QString lineEnd = QStringLiteral("\r\n");
    ScriptText::Encoding encoding = ScriptText::Encoding::Local8Bit;
    std::optional<QByteArray> diskBytes;
};

// What Open shows for a file whose encoding is not guessed at (FileEncoding::problem).
QString EncodingProblemMessage(const QString &path, const QString &problem);

// Replaces the whole text of textArea with the file at path, creating the file with the
// text "[Batch 1]" (no line end) when it is missing. A UTF-16 file with its byte-order mark
// is read and later saved as such. On failure shows OpenFailedMessage (for UTF-16 without its
// mark EncodingProblemMessage) and leaves textArea and state as they were. Returns whether
// the text was replaced.
bool OpenScriptFile(const QString &path, QPlainTextEdit &textArea, ScriptFileState &state,
                    MessageSink &messages);

// Writes the whole text of textArea to path with the line ends and encoding of the file
// last opened, exactly, without a line end added; the file is replaced whole, so a failed
// write leaves the old one. When the file on disk is not what the editor last read or
// wrote, asks ChangedOnDiskQuestion first (Yes/No); No writes nothing. A read-only file
// is not written. On failure shows SaveFailedMessage. Returns whether the text was written.
bool SaveScriptFile(const QString &path, const QPlainTextEdit &textArea, ScriptFileState &state,
                    MessageSink &messages);

// The text area's whole text as the text area holds it: "\n" for each line break.
QString AreaText(const QPlainTextEdit &textArea);

// The text area's whole text with the file's line ends: what is checked and saved.
QString ScriptFileText(const QPlainTextEdit &textArea, QStringView lineEnd);

// Selects in textArea the characters from start, length long, of fileText, its text as the
// file holds it (line breaks as lineEnd); a range touching part of a line end takes in that
// line break. Leaves the cursor at the range's end and scrolls it into view.
void SelectFileRange(QPlainTextEdit &textArea, QStringView lineEnd, qsizetype start,
                     qsizetype length);
