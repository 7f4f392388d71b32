/*
 * Tells a file's encoding from its first two bytes and turns its bytes into text and back. textOf
 * picks the kind, drops the mark and decodes the rest; encode adds no mark, so a writer puts
 * mark(kind) in front itself. textOf does not call problem, so a caller that must refuse unmarked
 * UTF-16 asks that first.
 */
#include "store/FileEncoding.h"

namespace FileEncoding {

namespace {

// Enough of a file to tell UTF-16 without its mark from text in the 8-bit set.
constexpr qsizetype kSniffBytes = 4096;

} // namespace

Kind of(QByteArrayView bytes)
{
    if (bytes.size() >= 2) {
        if (bytes[0] == '\xff' && bytes[1] == '\xfe')
            return Kind::Utf16LE;
        if (bytes[0] == '\xfe' && bytes[1] == '\xff')
            return Kind::Utf16BE;
    }
    return Kind::EightBit;
}

QByteArrayView mark(Kind kind)
{
    switch (kind) {
    case Kind::Utf16LE:
        return QByteArrayView("\xff\xfe", 2);
    case Kind::Utf16BE:
        return QByteArrayView("\xfe\xff", 2);
    case Kind::EightBit:
        break;
    }
    return {};
}

QString decode(QByteArrayView bytes, Kind kind)
{
    if (kind == Kind::EightBit)
        return QString::fromLocal8Bit(bytes);
    QString text;
    text.reserve(bytes.size() / 2 + 1);
    qsizetype i = 0;
    // Takes whole units only: of 5 bytes it reads those at 0 and 2 and stops with i at 4, so the
    // last byte becomes one U+FFFD.
    for (; i + 1 < bytes.size(); i += 2)
        text.append(QChar(unitAt(bytes, i, kind)));
    if (i < bytes.size())
        text.append(QChar::ReplacementCharacter);
    return text;
}

QByteArray encode(QStringView text, Kind kind)
{
    if (kind == Kind::EightBit)
        return text.toString().toLocal8Bit();
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        // Split by shifting, so the machine's own byte order plays no part: U+20AC gives AC 20
        // little-endian, 20 AC big-endian.
        const char low = char(c.unicode() & 0xff);
        const char high = char(c.unicode() >> 8);
        if (kind == Kind::Utf16LE) {
            bytes.append(low);
            bytes.append(high);
        } else {
            bytes.append(high);
            bytes.append(low);
        }
    }
    return bytes;
}

QString problem(QByteArrayView bytes)
{
    if (of(bytes) != Kind::EightBit || bytes.size() < 2)
        return {};
    // Rounded down to an even count, so that bytes[i + 1] stays within the view: 7 bytes give 6.
    const qsizetype n = std::min(bytes.size(), kSniffBytes) & ~qsizetype(1);
    qsizetype evenNuls = 0;
    qsizetype oddNuls = 0;
    for (qsizetype i = 0; i < n; i += 2) {
        evenNuls += bytes[i] == '\0';
        oddNuls += bytes[i + 1] == '\0';
    }
    // Text in the 8-bit set holds no NUL at all; UTF-16 text of Latin letters, digits and
    // signs has one in every other byte.
    const qsizetype units = n / 2;
    // NULs must fill at least half the units on one side and outnumber the other side's: 48 00 69
    // 00 has 2 odd and 0 even in 2 units, so little-endian. Bytes that are all NUL tie and count
    // as neither.
    const bool little = oddNuls * 2 >= units && oddNuls > evenNuls;
    const bool big = evenNuls * 2 >= units && evenNuls > oddNuls;
    if (!little && !big)
        return {};
    return QStringLiteral("it is %1 UTF-16 text without a byte-order mark, which is not guessed "
                          "at; convert it to UTF-8 with iconv -f %2 -t UTF-8, or save it as "
                          "UTF-16 with its mark, as Notepad saves \"Unicode\"")
        .arg(little ? QStringLiteral("little-endian") : QStringLiteral("big-endian"),
             little ? QStringLiteral("UTF-16LE") : QStringLiteral("UTF-16BE"));
}

QString textOf(QByteArrayView bytes)
{
    const Kind kind = of(bytes);
    return decode(bytes.sliced(mark(kind).size()), kind);
}

} // namespace FileEncoding
