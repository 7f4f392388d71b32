#include "VbaProject.h"

#include "LittleEndian.h"

namespace {

constexpr int kChunkSize = 4096;
constexpr quint16 kCodePage = 1252;
constexpr quint32 kLcid = 0x0409;

// The project's identifier; its letters also key the protection fields.
const QByteArray kProjectId = "{00000000-0000-0000-0000-000000000000}";

QByteArray ansi(const QString &text)
{
    return text.toLatin1();
}

QByteArray utf16le(const QString &text)
{
    QByteArray out;
    for (const QChar c : text)
        out += le16(c.unicode());
    return out;
}

// The smallest number of bits, at least 4, that holds the distance back to the chunk start.
int offsetBits(qsizetype difference)
{
    int bits = 4;
    while ((qsizetype(1) << bits) < difference)
        ++bits;
    return bits;
}

QByteArray compressChunk(const QByteArray &data, qsizetype start, qsizetype end)
{
    QByteArray out;
    qsizetype current = start;
    while (current < end) {
        const qsizetype flagAt = out.size();
        out.append('\0');
        quint8 flags = 0;
        for (int token = 0; token < 8 && current < end; ++token) {
            const int bits = offsetBits(current - start);
            const qsizetype maxLength = (0xFFFF >> bits) + 3;
            qsizetype bestLength = 0;
            qsizetype bestOffset = 0;
            for (qsizetype candidate = current - 1; candidate >= start; --candidate) {
                qsizetype length = 0;
                // A match may run on into the bytes it produces.
                while (current + length < end && length < maxLength &&
                       data[candidate + length] == data[current + length])
                    ++length;
                if (length > bestLength) {
                    bestLength = length;
                    bestOffset = current - candidate;
                }
            }
            if (bestLength >= 3) {
                out += le16(quint16(((bestOffset - 1) << (16 - bits)) | (bestLength - 3)));
                flags |= quint8(1u << token);
                current += bestLength;
            } else {
                out.append(data[current]);
                ++current;
            }
        }
        out[flagAt] = char(flags);
    }
    return out;
}

// A record of the dir stream: identifier, size, data.
QByteArray record(quint16 id, const QByteArray &data)
{
    return le16(id) + le32(quint32(data.size())) + data;
}

// A text record followed by its Unicode twin under another identifier.
QByteArray textRecords(quint16 id, quint16 unicodeId, const QString &text)
{
    return record(id, ansi(text)) + record(unicodeId, utf16le(text));
}

QByteArray dirStream(const QString &projectName, const QList<VbaModule> &modules)
{
    QByteArray dir;
    dir += record(0x0001, le32(1)); // SysKind: 32-bit Windows
    dir += record(0x0002, le32(kLcid));
    dir += record(0x0014, le32(kLcid)); // LCID for invoking
    dir += record(0x0003, le16(kCodePage));
    dir += record(0x0004, ansi(projectName));
    dir += textRecords(0x0005, 0x0040, QString());     // doc string
    dir += textRecords(0x0006, 0x003D, QString());     // help file
    dir += record(0x0007, le32(0));                    // help context
    dir += record(0x0008, le32(0));                    // library flags
    dir += le16(0x0009) + le32(4) + le32(1) + le16(0); // version: its size field says 4
    dir += textRecords(0x000C, 0x003C, QString());     // conditional constants
    // No references: the sources use nothing beyond VBA and the host.
    dir += record(0x000F, le16(quint16(modules.size())));
    dir += record(0x0013, le16(0xFFFF)); // project cookie
    for (const VbaModule &module : modules) {
        dir += record(0x0019, ansi(module.name));
        dir += record(0x0047, utf16le(module.name));
        dir += textRecords(0x001A, 0x0032, module.name); // stream name
        dir += textRecords(0x001C, 0x0048, QString());   // doc string
        dir += record(0x0031, le32(0));                  // source at offset 0: no cache
        dir += record(0x001E, le32(0));                  // help context
        dir += record(0x002C, le16(0xFFFF));             // module cookie
        dir += le16(module.kind == VbaModule::Kind::Procedural ? 0x0021 : 0x0022) + le32(0);
        dir += le16(0x002B) + le32(0); // module end
    }
    dir += le16(0x0010) + le32(0); // dir end
    return dir;
}

QString documentBase(VbaHost host, const QString &module)
{
    if (host == VbaHost::Word)
        return QStringLiteral("1Normal.ThisDocument");
    // Workbook and worksheet objects of Excel's type library.
    return module.startsWith(QLatin1String("ThisWorkbook"), Qt::CaseInsensitive)
               ? QStringLiteral("0{00020819-0000-0000-C000-000000000046}")
               : QStringLiteral("0{00020820-0000-0000-C000-000000000046}");
}

QByteArray moduleSource(VbaHost host, const VbaModule &module)
{
    QString text = QStringLiteral("Attribute VB_Name = \"%1\"\n").arg(module.name);
    if (module.kind == VbaModule::Kind::Document)
        text += QStringLiteral("Attribute VB_Base = \"%1\"\n"
                               "Attribute VB_GlobalNameSpace = False\n"
                               "Attribute VB_Creatable = False\n"
                               "Attribute VB_PredeclaredId = True\n"
                               "Attribute VB_Exposed = True\n"
                               "Attribute VB_TemplateDerived = False\n"
                               "Attribute VB_Customizable = True\n")
                    .arg(documentBase(host, module.name));
    text += module.code;
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return ansi(text);
}

// The protection fields' "data encryption" ([MS-OVBA] 2.4.3.2) with a fixed seed, so
// that a fixture is the same bytes every time.
QByteArray encrypted(const QByteArray &data)
{
    const quint8 seed = 0x0A; // (seed & 6) / 2 = 1 ignored byte
    const quint8 version = 2;
    quint8 projectKey = 0;
    for (const char c : kProjectId)
        projectKey = quint8(projectKey + quint8(c));
    QByteArray out;
    out.append(char(seed));
    out.append(char(seed ^ version));
    out.append(char(seed ^ projectKey));
    quint8 plainBefore = projectKey;
    quint8 encryptedBefore = seed ^ projectKey;
    quint8 encryptedTwoBefore = seed ^ version;
    const auto put = [&](quint8 plain) {
        const quint8 byte = plain ^ quint8(encryptedTwoBefore + plainBefore);
        out.append(char(byte));
        encryptedTwoBefore = encryptedBefore;
        encryptedBefore = byte;
        plainBefore = plain;
    };
    for (int i = 0; i < (seed & 6) / 2; ++i)
        put(0x00);
    for (const char c : le32(quint32(data.size())) + data)
        put(quint8(c));
    return out.toHex().toUpper();
}

QByteArray projectStream(VbaHost host, const QString &projectName, const QList<VbaModule> &modules)
{
    QByteArray text = "ID=\"" + kProjectId + "\"\r\n";
    for (const VbaModule &module : modules)
        text += module.kind == VbaModule::Kind::Document
                    ? "Document=" + ansi(module.name) + "/&H00000000\r\n"
                    : "Module=" + ansi(module.name) + "\r\n";
    text += "Name=\"" + ansi(projectName) + "\"\r\n";
    text += "HelpContextID=\"0\"\r\n";
    text += "VersionCompatible32=\"393222000\"\r\n";
    text += "CMG=\"" + encrypted(le32(0)) + "\"\r\n";              // not protected
    text += "DPB=\"" + encrypted(QByteArray(1, '\0')) + "\"\r\n";  // no password
    text += "GC=\"" + encrypted(QByteArray(1, '\xFF')) + "\"\r\n"; // visible
    text += "\r\n[Host Extender Info]\r\n";
    text += "&H00000001={3832D640-CF90-11CF-8E43-00A0C911005A};VBE;&H00000000\r\n";
    if (host == VbaHost::Excel)
        text += "&H00000002={000209F2-0000-0000-C000-000000000046};Excel8;&H00000000\r\n";
    else
        text += "&H00000002={000209F7-0000-0000-C000-000000000046};Word8.0;&H00000000\r\n";
    return text;
}

// The module names in both encodings, ended by two zero bytes.
QByteArray projectNamesStream(const QList<VbaModule> &modules)
{
    QByteArray out;
    for (const VbaModule &module : modules)
        out += ansi(module.name) + '\0' + utf16le(module.name) + QByteArray(2, '\0');
    return out + QByteArray(2, '\0');
}

} // namespace

QByteArray VbaCompress(const QByteArray &data)
{
    QByteArray out(1, '\x01');
    for (qsizetype start = 0; start < data.size(); start += kChunkSize) {
        const qsizetype end = std::min(data.size(), start + kChunkSize);
        QByteArray chunk = compressChunk(data, start, end);
        bool compressed = true;
        if (chunk.size() > kChunkSize) {
            // Stored raw: always 4096 bytes, the last chunk padded.
            chunk = data.mid(start, end - start);
            chunk.append(QByteArray(kChunkSize - chunk.size(), '\0'));
            compressed = false;
        }
        const quint16 header =
            quint16(((chunk.size() + 2 - 3) & 0x0FFF) | 0x3000 | (compressed ? 0x8000 : 0));
        out += le16(header) + chunk;
    }
    return out;
}

QList<CompoundEntry> VbaProjectEntries(VbaHost host, const QString &projectName,
                                       const QList<VbaModule> &modules)
{
    // Version 0xFFFF: no compiled code that would have to match the reader's version.
    const QByteArray vbaProject = le16(0x61CC) + le16(0xFFFF) + QByteArray(1, '\0') + le16(0);
    QList<CompoundEntry> vba = {
        CompoundEntry::stream(QStringLiteral("_VBA_PROJECT"), vbaProject),
        CompoundEntry::stream(QStringLiteral("dir"), VbaCompress(dirStream(projectName, modules))),
    };
    for (const VbaModule &module : modules)
        vba << CompoundEntry::stream(module.name, VbaCompress(moduleSource(host, module)));
    return {
        CompoundEntry::stream(QStringLiteral("PROJECT"), projectStream(host, projectName, modules)),
        CompoundEntry::stream(QStringLiteral("PROJECTwm"), projectNamesStream(modules)),
        CompoundEntry::folder(QStringLiteral("VBA"), vba),
    };
}
