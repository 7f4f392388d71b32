/*
 * Assembles Office files in memory and writes each in one go. The .xlsm and .docm writers build
 * XML parts and a vbaProject.bin and pack them with ZipArchive; the .xls writer puts a hand-made
 * BIFF8 stream and the same kind of project into one compound file. All three first merge the
 * given modules with the host's document modules, whose names have to match the code names written
 * into the workbook. Sizes and offsets are taken from bytes already built, so the order of
 * assembly matters.
 */
#include "MsOfficeFixtures.h"

#include "LittleEndian.h"

#include <QFile>

#include <array>

namespace {

// The CRC-32 that zip entries carry, computed a byte at a time from a table built on the first
// call. Empty data gives 0, as the initial and the final inversion cancel out.
quint32 crc32(const QByteArray &data)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            // Each turn shifts out one bit and folds in the polynomial if that bit was set. For n
            // = 128 seven shifts leave 1, and the eighth turn makes the entry 0xEDB88320.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile file(path);
    // QFile buffers what it is given, so a full disk may show only at the flush; that is why the
    // flush counts towards success.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        file.write(bytes) == bytes.size() && file.flush())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
    return false;
}

// The document modules first, with the code given for them, then the others.
QList<VbaModule> withDocumentModules(const QStringList &documentModules,
                                     const QList<VbaModule> &given)
{
    // The name and kind of a document module come from the host's list, only its code from the
    // caller. Given thisworkbook and Module1, a workbook gets ThisWorkbook with that code, Sheet1
    // without code, and then Module1. If a document module is given twice, the later code wins.
    QList<VbaModule> all;
    for (const QString &name : documentModules) {
        VbaModule module{name, VbaModule::Kind::Document, QString()};
        for (const VbaModule &each : given)
            if (each.name.compare(name, Qt::CaseInsensitive) == 0)
                module.code = each.code;
        all << module;
    }
    // Modules already merged above are left out here, or the project would hold two of the same
    // name.
    for (const VbaModule &each : given)
        if (!documentModules.contains(each.name, Qt::CaseInsensitive))
            all << each;
    return all;
}

// These names are repeated as code names in the workbook XML and in the BIFF8 records; change them
// together, since the code name ties a sheet or workbook to its module.
const QStringList kWorkbookModules = {QStringLiteral("ThisWorkbook"), QStringLiteral("Sheet1")};
const QString kProjectName = QStringLiteral("VBAProject");

// Wraps the project in a compound file of its own, as the zip-based formats need; WriteXls places
// the bare entries in a storage instead.
QByteArray vbaProjectBin(VbaHost host, const QStringList &documentModules,
                         const QList<VbaModule> &modules)
{
    return CompoundFile(
        VbaProjectEntries(host, kProjectName, withDocumentModules(documentModules, modules)));
}

const QByteArray kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
const QByteArray kRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
const QByteArray kOfficeDocumentRels =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const QByteArray kVbaProjectRel =
    "http://schemas.microsoft.com/office/2006/relationships/vbaProject";

// The defaults go by file extension and cover the relationship parts and vbaProject.bin. Other XML
// parts need an override, or they would count as plain application/xml.
QByteArray contentTypes(const QList<QPair<QByteArray, QByteArray>> &overrides)
{
    QByteArray xml =
        kXmlDeclaration +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>";
    for (const auto &[part, type] : overrides)
        xml += "<Override PartName=\"" + part + "\" ContentType=\"" + type + "\"/>";
    return xml + "</Types>";
}

// Relationships of one part: (id, type, target).
QByteArray relationships(const QList<std::array<QByteArray, 3>> &items)
{
    QByteArray xml = kXmlDeclaration + "<Relationships xmlns=\"" + kRelationshipsNs + "\">";
    // An id has to be unique only within its own relationships part, so rId1 can appear in
    // several. Targets are relative to the folder of the part that owns them:
    // worksheets/sheet1.xml belongs to xl/workbook.xml.
    for (const auto &[id, type, target] : items)
        xml += "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
    return xml + "</Relationships>";
}

// A BIFF8 record: type, size, data.
QByteArray biff(quint16 type, const QByteArray &data = {})
{
    // The size leaves out the four bytes of type and size, so the end record is 0A 00 00 00. Data
    // must stay within the 8224 bytes of a BIFF8 record, as nothing is split into continuation
    // records.
    return le16(type) + le16(quint16(data.size())) + data;
}

// Opens a substream: 0x0005 stands for the workbook globals, 0x0010 for a worksheet.
QByteArray biffBof(quint16 substream)
{
    // BIFF8, build and year of Excel 97, no further flags needed by a reader.
    return biff(0x0809, le16(0x0600) + le16(substream) + le16(0x0DBB) + le16(0x07CC) + le32(0x41) +
                            le32(0x06));
}

// A code name: a 16-bit count, a flag byte (0: 8-bit characters) and the characters.
QByteArray biffCodeName(const QString &name)
{
    // Latin-1 gives one byte per character, so the count of the string is also the count of the
    // bytes that follow.
    return biff(0x01BA, le16(quint16(name.size())) + QByteArray(1, '\0') + name.toLatin1());
}

QByteArray biffWorkbook()
{
    const QString sheet = QStringLiteral("Sheet1");
    // The globals hold the position of the sheet's first record, which depends on their own
    // length, so they are built by a function of that position.
    const auto globals = [&](quint32 sheetOffset) {
        return biffBof(0x0005) + biff(0x0042, le16(1200)) // code page: UTF-16
               + biff(0x00D3)                             // a VBA project is present
               + biffCodeName(QStringLiteral("ThisWorkbook")) +
               biff(0x003D, le16(0) + le16(0) + le16(0x4000) + le16(0x2000) + le16(0x0038) +
                                le16(0) + le16(0) + le16(1) + le16(0x0258)) // window
               + biff(0x0085, le32(sheetOffset) + QByteArray(2, '\0') +
                                  QByteArray(1, char(sheet.size())) + QByteArray(1, '\0') +
                                  sheet.toLatin1()) // the sheet and where its records start
               + biff(0x000A);                      // end
    };
    const QByteArray sheetRecords =
        biffBof(0x0010) +
        biff(0x0200, le32(0) + le32(0) + le16(0) + le16(0) + le16(0)) // dimensions
        +
        biff(0x023E, le16(0x06B6) + le16(0) + le16(0) + le32(0x40) + le16(0) + le16(0) + le32(0)) +
        biffCodeName(sheet) + biff(0x000A);
    // The first pass with 0 only measures. The position always takes four bytes, so the second
    // pass has the same length: 20 + 6 + 4 + 19 + 22 + 18 + 4 = 93, which is where the sheet's
    // records start.
    const quint32 offset = quint32(globals(0).size());
    return globals(offset) + sheetRecords;
}

} // namespace

// Each entry is written as a local header with its data, and a matching directory record is
// gathered on the side to follow the last entry. Counts are 16-bit and sizes 32-bit, so the
// archive must stay below those limits. An empty list gives just the 22-byte end record.
QByteArray ZipArchive(const QList<QPair<QString, QByteArray>> &files)
{
    // 1980-01-01 00:00 in DOS form, so that a fixture is the same bytes every time.
    const quint16 time = 0;
    // Year 0 counts from 1980 in the upper bits, then month 1 (1 << 5 = 0x20) and day 1; months
    // and days start at 1, so zero would be no date.
    const quint16 date = 0x0021;
    QByteArray out;
    QByteArray central;
    for (const auto &[name, data] : files) {
        const QByteArray path = name.toUtf8();
        const quint32 crc = crc32(data);
        // The run of fields that the local header and the directory record share, from the version
        // needed to the length of the extra field. Method 0 means stored, so both sizes are the
        // same.
        const QByteArray common = le16(20) + le16(0) + le16(0) + le16(time) + le16(date) +
                                  le32(crc) + le32(quint32(data.size())) +
                                  le32(quint32(data.size())) + le16(quint16(path.size())) + le16(0);
        // This has to come before out grows, because its size is now the offset of the entry's
        // local header. After a first entry a.txt of 3 bytes, the second starts at 30 + 5 + 3 =
        // 38.
        central += le32(0x02014B50) + le16(20) + common + le16(0) + le16(0) + le16(0) + le32(0) +
                   le32(quint32(out.size())) + path;
        out += le32(0x04034B50) + common + path + data;
    }
    // Taken before the directory is appended, since the end record must point to its start.
    const quint32 centralAt = quint32(out.size());
    out += central;
    out += le32(0x06054B50) + le16(0) + le16(0) + le16(quint16(files.size())) +
           le16(quint16(files.size())) + le32(quint32(central.size())) + le32(centralAt) + le16(0);
    return out;
}

// The parts refer to each other by text: rId1 in the workbook leads through its relationships to
// the sheet, and the overrides name parts with a leading slash that the zip entries lack. Renaming
// a part means changing each of these places.
bool WriteXlsm(const QString &path, const QList<VbaModule> &modules, QString *error)
{
    const QByteArray spreadsheetNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray workbook = kXmlDeclaration + "<workbook xmlns=\"" + spreadsheetNs +
                                "\" xmlns:r=\"" + kOfficeDocumentRels +
                                "\"><workbookPr codeName=\"ThisWorkbook\"/><sheets>"
                                "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
                                "</sheets></workbook>";
    const QByteArray sheet = kXmlDeclaration + "<worksheet xmlns=\"" + spreadsheetNs +
                             "\"><sheetPr codeName=\"Sheet1\"/><sheetData/></worksheet>";
    return writeFile(
        path,
        ZipArchive({
            {QStringLiteral("[Content_Types].xml"),
             contentTypes(
                 {{"/xl/workbook.xml", "application/vnd.ms-excel.sheet.macroEnabled.main+xml"},
                  {"/xl/worksheets/sheet1.xml",
                   "application/vnd.openxmlformats-officedocument.spreadsheetml."
                   "worksheet+xml"}})},
            {QStringLiteral("_rels/.rels"),
             relationships(
                 {{{"rId1", kOfficeDocumentRels + "/officeDocument", "xl/workbook.xml"}}})},
            {QStringLiteral("xl/workbook.xml"), workbook},
            {QStringLiteral("xl/_rels/workbook.xml.rels"),
             relationships({{{"rId1", kOfficeDocumentRels + "/worksheet", "worksheets/sheet1.xml"}},
                            {{"rId2", kVbaProjectRel, "vbaProject.bin"}}})},
            {QStringLiteral("xl/worksheets/sheet1.xml"), sheet},
            {QStringLiteral("xl/vbaProject.bin"),
             vbaProjectBin(VbaHost::Excel, kWorkbookModules, modules)},
        }),
        error);
}

// Unlike the workbook, the document XML carries no code name; the project reaches it only through
// the relationship to vbaProject.bin.
bool WriteDocm(const QString &path, const QList<VbaModule> &modules, QString *error)
{
    const QByteArray document =
        kXmlDeclaration +
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:body><w:p/></w:body></w:document>";
    return writeFile(
        path,
        ZipArchive({
            {QStringLiteral("[Content_Types].xml"),
             contentTypes({{"/word/document.xml",
                            "application/vnd.ms-word.document.macroEnabled.main+xml"}})},
            {QStringLiteral("_rels/.rels"),
             relationships(
                 {{{"rId1", kOfficeDocumentRels + "/officeDocument", "word/document.xml"}}})},
            {QStringLiteral("word/document.xml"), document},
            {QStringLiteral("word/_rels/document.xml.rels"),
             relationships({{{"rId1", kVbaProjectRel, "vbaProject.bin"}}})},
            {QStringLiteral("word/vbaProject.bin"),
             vbaProjectBin(VbaHost::Word, {QStringLiteral("ThisDocument")}, modules)},
        }),
        error);
}

bool WriteXls(const QString &path, const QList<VbaModule> &modules, QString *error)
{
    // The entries go straight into a storage beside the Workbook stream, so there is one compound
    // file and not one nested in another.
    const QList<CompoundEntry> project = VbaProjectEntries(
        VbaHost::Excel, kProjectName, withDocumentModules(kWorkbookModules, modules));
    return writeFile(
        path,
        CompoundFile({CompoundEntry::stream(QStringLiteral("Workbook"), biffWorkbook()),
                      CompoundEntry::folder(QStringLiteral("_VBA_PROJECT_CUR"), project)}),
        error);
}

QByteArray AccessDatabaseHeader(bool ace)
{
    // A Jet 4 or ACE 12 database begins with its first page: a page type, then the
    // engine's name, then its version.
    QByteArray page(4096, '\0');
    // The length is given because the literal starts with a zero byte, where a plain C string
    // would end.
    page.replace(0, 4, QByteArray("\x00\x01\x00\x00", 4));
    const QByteArray name = ace ? "Standard ACE DB" : "Standard Jet DB";
    // Overwrites as many bytes as it inserts, so the page keeps its 4096 bytes. Both names have 15
    // characters and fill bytes 4 to 18; byte 19 stays zero and ends the name just before the
    // version at 0x14.
    page.replace(4, name.size(), name);
    page[0x14] = ace ? '\x02' : '\x01';
    return page;
}
