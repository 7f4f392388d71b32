#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

// The batch file as text, and the text area's view of it. The file keeps its own line
// ends (CR LF as the scheduler writes them); the text area holds one line-break character
// ("\n") per line end. Positions are UTF-16 code units, as QString counts them.
namespace ScriptText {

// The line end a file text uses: its first CR LF, LF or lone CR; CR LF when it has none.
QString lineEndOf(QStringView fileText);

// The file's text for the text area's text: every "\n" becomes lineEnd.
QString toFileText(QStringView areaText, QStringView lineEnd);

// The position in areaText of filePosition, a position in toFileText(areaText, lineEnd)
// whose line ends are lineEndLength long. A position inside a line end maps to the
// start of its line break, or past it when roundUp is set, so that a range mapped with
// its start rounded down and its end rounded up covers every character it touched.
// Positions past the end map to the end.
qsizetype areaPosition(QStringView areaText, qsizetype lineEndLength, qsizetype filePosition,
                       bool roundUp);

// How a file's text goes back to its bytes.
enum class Encoding {
    Local8Bit, // the local 8-bit encoding, as the profile store reads it
    Latin1,    // byte for byte: bytes not valid in the local encoding
    Utf16LE,   // after the byte-order mark FF FE
    Utf16BE,   // after the byte-order mark FE FF
};

// The file's bytes as text, as the profile store reads them (store/FileEncoding.h): UTF-16
// after its byte-order mark (the mark not part of the text), or the local 8-bit encoding, or
// byte for byte (Latin-1) when they are not valid there, so that writing the text back with
// encode() gives the same bytes. A leading UTF-8 byte-order mark stays part of the text.
// UTF-16 without its mark is not guessed at: problem says why, and the text is empty.
struct Decoded {
    QString text;
    Encoding encoding = Encoding::Local8Bit;
    QString problem;
};
Decoded decode(const QByteArray &bytes);

// The bytes for text in the encoding decode() chose, a UTF-16 file's mark in front; nothing
// when a character of text has no form there.
std::optional<QByteArray> encode(QStringView text, Encoding encoding);

} // namespace ScriptText
