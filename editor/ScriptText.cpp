/*
 * Converts between a file's bytes, its text and the text area's form, in which a line break is one
 * character. decode gives the text and the encoding that encode needs to write it back; lineEndOf
 * gives the line end for toFileText, whose length areaPosition takes. The functions share no
 * state, so the caller keeps these values together for each file.
 */
#include "editor/ScriptText.h"

#include "store/FileEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace ScriptText {

QString lineEndOf(QStringView fileText)
{
    // The first line end decides even in a mixed text: "a\r\nb\n" gives CR LF, and toFileText then
    // writes every break so.
    for (qsizetype i = 0; i < fileText.size(); ++i) {
        if (fileText[i] == u'\n')
            return QStringLiteral("\n");
        if (fileText[i] == u'\r') {
            if (i + 1 < fileText.size() && fileText[i + 1] == u'\n')
                return QStringLiteral("\r\n");
            return QStringLiteral("\r");
        }
    }
    return QStringLiteral("\r\n");
}

QString toFileText(QStringView areaText, QStringView lineEnd)
{
    QString out;
    out.reserve(areaText.size() + areaText.count(u'\n') * (lineEnd.size() - 1));
    for (const QChar c : areaText) {
        if (c == u'\n')
            out += lineEnd;
        else
            out += c;
    }
    return out;
}

qsizetype areaPosition(QStringView areaText, qsizetype lineEndLength, qsizetype filePosition,
                       bool roundUp)
{
    qsizetype file = 0;
    for (qsizetype area = 0; area < areaText.size(); ++area) {
        // For "a\nb" with CR LF the break spans file positions 1 and 2: position 2 gives 1, or 2
        // with roundUp, and position 3 gives 2.
        const qsizetype width = areaText[area] == u'\n' ? lineEndLength : 1;
        if (filePosition < file + width) {
            if (filePosition <= file)
                return area;
            return roundUp ? area + 1 : area;
        }
        file += width;
    }
    return areaText.size();
}

Decoded decode(const QByteArray &bytes)
{
    if (QString why = FileEncoding::problem(bytes); !why.isEmpty())
        return {QString(), Encoding::Local8Bit, std::move(why)};
    switch (FileEncoding::of(bytes)) {
    case FileEncoding::Kind::Utf16LE:
        return {FileEncoding::textOf(bytes), Encoding::Utf16LE, QString()};
    case FileEncoding::Kind::Utf16BE:
        return {FileEncoding::textOf(bytes), Encoding::Utf16BE, QString()};
    case FileEncoding::Kind::EightBit:
        break;
    }
    // Stateless makes a multi-byte character cut off at the end count as an error;
    // ConvertInitialBom keeps a leading mark for encode to write back.
    QStringDecoder local(QStringDecoder::System, QStringConverter::Flag::ConvertInitialBom |
                                                     QStringConverter::Flag::Stateless);
    // The conversion runs on assignment to QString, so hasError must come after it; auto would put
    // the conversion off.
    QString text = local(bytes);
    if (!local.hasError())
        return {std::move(text), Encoding::Local8Bit, QString()};
    // Latin-1 gives each byte the code unit of the same value, so this cannot fail.
    return {QString::fromLatin1(bytes), Encoding::Latin1, QString()};
}

std::optional<QByteArray> encode(QStringView text, Encoding encoding)
{
    if (encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE) {
        const auto kind = encoding == Encoding::Utf16LE ? FileEncoding::Kind::Utf16LE
                                                        : FileEncoding::Kind::Utf16BE;
        return FileEncoding::mark(kind).toByteArray() + FileEncoding::encode(text, kind);
    }
    const bool latin1 = encoding == Encoding::Latin1;
    // The Latin-1 encoder writes "?" for what it cannot hold without flagging an error.
    if (latin1 && std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xff; }))
        return std::nullopt;
    QStringEncoder encoder(latin1 ? QStringEncoder::Latin1 : QStringEncoder::System,
                           QStringConverter::Flag::Stateless);
    // As in decode, this assignment runs the conversion that hasError reports on.
    QByteArray bytes = encoder(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

} // namespace ScriptText
