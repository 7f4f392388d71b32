#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The encodings of the scheduler's ini files, as the original platform's profile functions
// tell them: a file that starts with a UTF-16 byte-order mark (FF FE little-endian, FE FF
// big-endian; what Notepad writes for "Unicode") is UTF-16 and stays so when written; every
// other file is in the locale's 8-bit character set (UTF-8 on today's systems; a UTF-8
// byte-order mark is part of its first line, as ever). The line ends are the same
// characters in either: CR LF, LF or a lone CR.
namespace FileEncoding {

enum class Kind {
    EightBit, // the locale's character set
    Utf16LE,  // with the mark FF FE
    Utf16BE,  // with the mark FE FF
};

// The encoding of a file that starts with bytes.
Kind of(QByteArrayView bytes);

// The byte-order mark that starts a file of that kind: two bytes for UTF-16, none else.
QByteArrayView mark(Kind kind);

// Bytes of one code unit of text: 2 for UTF-16, 1 for the 8-bit set.
inline int unitSize(Kind kind)
{
    return kind == Kind::EightBit ? 1 : 2;
}

// The code unit of a file of that kind at byte offset i (i + unitSize within bytes). Inline:
// a file is split into lines by it, byte by byte.
inline char16_t unitAt(QByteArrayView bytes, qsizetype i, Kind kind)
{
    const auto byte = [&](qsizetype at) { return char16_t(quint8(bytes[at])); };
    switch (kind) {
    case Kind::Utf16LE:
        return char16_t(byte(i) | byte(i + 1) << 8);
    case Kind::Utf16BE:
        return char16_t(byte(i) << 8 | byte(i + 1));
    case Kind::EightBit:
        break;
    }
    return byte(i);
}

// Text of bytes written in kind, the mark not among them. A UTF-16 text keeps what it
// holds, unpaired surrogates too; an odd byte at its end reads as U+FFFD.
QString decode(QByteArrayView bytes, Kind kind);

// The bytes of text in kind, without a mark. Characters the 8-bit set lacks become what
// QString::toLocal8Bit makes of them.
QByteArray encode(QStringView text, Kind kind);

// Why bytes are not read as text, or the empty text when they are: bytes without a mark
// whose every other byte is plainly NUL are UTF-16 with the mark left out, which is not
// guessed at. The text names the byte order and how to convert the file:
// "it is little-endian UTF-16 text without a byte-order mark, which is not guessed at;
// convert it to UTF-8 with iconv -f UTF-16LE -t UTF-8, or save it as UTF-16 with its mark,
// as Notepad saves "Unicode"".
QString problem(QByteArrayView bytes);

// The whole text of a file's bytes as the store reads it: the mark taken off a UTF-16
// file, an 8-bit file read as it is. Positions in it are those the syntax check and the
// editor count. Unmarked UTF-16 (problem() not empty) is read as 8-bit bytes.
QString textOf(QByteArrayView bytes);

} // namespace FileEncoding
