#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>

#include <algorithm>
#include <climits>
#include <unordered_map>

// A still GIF89a of an opaque image, for the About box's pictures (Qt reads GIF but does not
// write it). Up to 256 colours are kept exactly; beyond that the 256 most frequent are kept
// and every other pixel takes the nearest of them, which suits flat artwork with smoothed
// edges. The data is LZW-coded as the format prescribes.
namespace GifWriter {

inline QList<QRgb> paletteOf(const QImage &image)
{
    QHash<QRgb, qint64> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QList<QRgb> colours = counts.keys();
    std::sort(colours.begin(), colours.end(), [&](QRgb a, QRgb b) {
        return counts[a] != counts[b] ? counts[a] > counts[b] : a < b;
    });
    if (colours.size() > 256)
        colours.resize(256);
    return colours;
}

inline int nearest(const QList<QRgb> &palette, QRgb colour)
{
    int best = 0;
    int bestDistance = INT_MAX;
    for (int i = 0; i < palette.size(); ++i) {
        const int dr = qRed(palette[i]) - qRed(colour);
        const int dg = qGreen(palette[i]) - qGreen(colour);
        const int db = qBlue(palette[i]) - qBlue(colour);
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// Codes of growing width, least significant bit first, in sub-blocks of up to 255 bytes.
class CodeWriter {
public:
    void write(int code, int width)
    {
        m_bits |= quint32(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            m_bytes.append(char(m_bits & 0xff));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    QByteArray blocks()
    {
        if (m_count > 0)
            m_bytes.append(char(m_bits & 0xff));
        m_count = 0;
        m_bits = 0;
        QByteArray out;
        for (qsizetype at = 0; at < m_bytes.size(); at += 255) {
            const qsizetype length = std::min<qsizetype>(255, m_bytes.size() - at);
            out.append(char(length));
            out.append(m_bytes.mid(at, length));
        }
        out.append('\0');
        return out;
    }

private:
    QByteArray m_bytes;
    quint32 m_bits = 0;
    int m_count = 0;
};

inline QByteArray lzw(const QList<uchar> &indexes, int minCodeSize)
{
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    CodeWriter out;
    std::unordered_map<quint32, int> table;
    int codeSize = minCodeSize + 1;
    int maxCode = end;
    out.write(clear, codeSize);
    int prefix = indexes.first();
    for (qsizetype i = 1; i < indexes.size(); ++i) {
        const quint32 key = quint32(prefix) << 8 | indexes[i];
        const auto found = table.find(key);
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        out.write(prefix, codeSize);
        table.emplace(key, ++maxCode);
        if (maxCode >= (1 << codeSize) && codeSize < 12)
            ++codeSize;
        if (maxCode == 4095) {
            out.write(clear, codeSize);
            table.clear();
            codeSize = minCodeSize + 1;
            maxCode = end;
        }
        prefix = indexes[i];
    }
    out.write(prefix, codeSize);
    out.write(end, codeSize);
    return out.blocks();
}

inline void append16(QByteArray &out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

// The image as palette indexes, each pixel taking its own colour or the nearest kept one.
struct Indexed {
    QList<QRgb> palette;
    QList<uchar> indexes; // row by row
};

inline Indexed indexed(const QImage &image)
{
    Indexed result{paletteOf(image), {}};
    QHash<QRgb, int> indexOf;
    for (int i = 0; i < result.palette.size(); ++i)
        indexOf.insert(result.palette[i], i);
    result.indexes.reserve(qsizetype(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb colour = image.pixel(x, y) | 0xff000000u;
            const auto known = indexOf.constFind(colour);
            result.indexes.append(
                uchar(known != indexOf.cend() ? *known : nearest(result.palette, colour)));
        }
    return result;
}

// What a reader of encode(image) must see: image in the colours the GIF keeps.
inline QImage stored(const QImage &image)
{
    const Indexed picture = indexed(image);
    QImage out(image.size(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            out.setPixel(x, y, picture.palette[picture.indexes[qsizetype(y) * image.width() + x]]);
    return out;
}

// The GIF file of image, whose alpha is ignored; empty for an empty image.
inline QByteArray encode(const QImage &image)
{
    if (image.isNull())
        return {};
    const Indexed picture = indexed(image);
    const QList<QRgb> &palette = picture.palette;

    int tableBits = 1; // the colour table holds 2^tableBits entries
    while ((1 << tableBits) < palette.size())
        ++tableBits;

    QByteArray gif("GIF89a");
    append16(gif, image.width());
    append16(gif, image.height());
    gif.append(char(0x80 | (tableBits - 1) << 4 | (tableBits - 1)));
    gif.append('\0'); // background colour index
    gif.append('\0'); // square pixels
    for (int i = 0; i < (1 << tableBits); ++i) {
        const QRgb colour = i < palette.size() ? palette[i] : 0;
        gif.append(char(qRed(colour)));
        gif.append(char(qGreen(colour)));
        gif.append(char(qBlue(colour)));
    }
    gif.append(',');
    append16(gif, 0);
    append16(gif, 0);
    append16(gif, image.width());
    append16(gif, image.height());
    gif.append('\0'); // no local table, not interlaced
    const int minCodeSize = std::max(2, tableBits);
    gif.append(char(minCodeSize));
    gif.append(lzw(picture.indexes, minCodeSize));
    gif.append(';');
    return gif;
}

} // namespace GifWriter
