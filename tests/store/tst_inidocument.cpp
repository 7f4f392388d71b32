/*
 * Checks, in memory alone, how ini bytes become values and back again, and which bytes are refused
 * because their encoding is unclear. Two tables carry most of the work: one pairs a file, section
 * and key with the value to be read, the other gives a file before and after one write. Both
 * tables run first on 8-bit text and then again on UTF-16 in either byte order, so a row added to
 * them is tested in three encodings. Further tests cover bytes that UTF-16 cannot decode and the
 * message for UTF-16 text without its mark.
 */
#include "store/FileEncoding.h"
#include "store/IniDocument.h"

#include "TestSupport.h"

#include <QtTest>

// QtTest runs the private slots as tests and takes a slot whose name ends in _data as the table of
// the slot named before that ending, so the two names have to stay in step.
class TestIniDocument : public QObject {
    Q_OBJECT
private slots:
    void lookup_data();
    void lookup();
    void set_data();
    void set();
    // Forwarding to the 8-bit table is what gives the UTF-16 test its rows; without this slot its
    // QFETCH calls would find no data.
    void lookupInUtf16_data() { lookup_data(); }
    void lookupInUtf16();
    void setInUtf16_data() { set_data(); }
    void setInUtf16();
    void utf16KeepsEveryOtherByte();
    void encodingProblem_data();
    void encodingProblem();
};

void TestIniDocument::lookup_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // The last line has blanks round its equals sign and after its value, and one within its key.
    // Trimming may cut the ends alone: "ExecuteDay 1 " becomes "ExecuteDay 1" and " 2 " becomes
    // "2".
    const QByteArray basic = "[Batch 1]\r\nType=DOS\r\nExecuteDay 1 = 2 \r\n";
    QTest::newRow("plain") << basic << "Batch 1"
                           << "Type"
                           << "DOS";
    QTest::newRow("blanks round key and value") << basic << "Batch 1"
                                                << "ExecuteDay 1"
                                                << "2";
    QTest::newRow("section in other case") << QByteArray("[BATCH 1]\r\nType=DOS\r\n") << "Batch 1"
                                           << "Type"
                                           << "DOS";
    QTest::newRow("key in other case") << basic << "batch 1"
                                       << "TYPE"
                                       << "DOS";
    // A missing key, a missing section and an empty value all read as the empty text, so a caller
    // of value() cannot tell them apart.
    QTest::newRow("missing key") << basic << "Batch 1"
                                 << "StartTime"
                                 << "";
    QTest::newRow("missing section") << basic << "Batch 2"
                                     << "Type"
                                     << "";
    QTest::newRow("empty value") << QByteArray("[Batch 1]\r\nType=\r\n") << "Batch 1"
                                 << "Type"
                                 << "";
    // Names match without regard to case, so [batch 1] repeats [Batch 1], and the search ends in
    // the first of them: the answer is A, not B.
    QTest::newRow("first section wins")
        << QByteArray("[Batch 1]\nType=A\n[batch 1]\nType=B\n") << "Batch 1"
        << "Type"
        << "A";
    // Sections of one name are not merged. The first [Batch 1] has no PathAndDB, and the search
    // does not go on to the second, which has one.
    QTest::newRow("key found in later duplicate section is not")
        << QByteArray("[Batch 1]\nType=A\n[Batch 1]\nPathAndDB=x\n") << "Batch 1"
        << "PathAndDB"
        << "";
    QTest::newRow("first key wins") << QByteArray("[Batch 1]\nType=A\nTYPE=B\n") << "Batch 1"
                                    << "Type"
                                    << "A";
    // The first equals sign alone parts key from value: the line splits into "ExecuteMacro" and
    // "run x=1".
    QTest::newRow("value keeps later equals")
        << QByteArray("[Batch 1]\nExecuteMacro=run x=1\n") << "Batch 1"
        << "ExecuteMacro"
        << "run x=1";
    // Quotes come off when one of a kind opens the value and the same kind closes it. This value
    // opens with a quote but ends in c, so it stays whole.
    QTest::newRow("value keeps quotes")
        << QByteArray("[Batch 1]\nExecuteMacro=\"a b\" c\n") << "Batch 1"
        << "ExecuteMacro"
        << "\"a b\" c";
    // Quoted values read as the original platform's reader returned them.
    const QByteArray quoted("[Batch 1]\nA=\"quoted\"\nB=\"half\nC='single'\nD=\"\"\n"
                            "E=\" spaced \"\nF=x\"y\"\nG=\"\nH=\"mixed'\nI=  \"padded\"  \n");
    QTest::newRow("double quotes removed") << quoted << "Batch 1"
                                           << "A"
                                           << "quoted";
    QTest::newRow("unmatched quote kept") << quoted << "Batch 1"
                                          << "B"
                                          << "\"half";
    QTest::newRow("single quotes removed") << quoted << "Batch 1"
                                           << "C"
                                           << "single";
    QTest::newRow("empty quotes give the empty text") << quoted << "Batch 1"
                                                      << "D"
                                                      << "";
    QTest::newRow("blanks inside quotes stay") << quoted << "Batch 1"
                                               << "E"
                                               << " spaced ";
    QTest::newRow("quotes not enclosing kept") << quoted << "Batch 1"
                                               << "F"
                                               << "x\"y\"";
    // A lone quote is the first and the last character at once. Removal needs two characters, or
    // this value would be taken for a pair.
    QTest::newRow("lone quote kept") << quoted << "Batch 1"
                                     << "G"
                                     << "\"";
    QTest::newRow("different quotes kept") << quoted << "Batch 1"
                                           << "H"
                                           << "\"mixed'";
    // The order matters here: outer blanks go first, which brings the quotes to the ends, and then
    // the quotes go. Blanks that stood inside the quotes are not trimmed afterwards, as row E
    // shows.
    QTest::newRow("quotes inside outer blanks removed") << quoted << "Batch 1"
                                                        << "I"
                                                        << "padded";
    QTest::newRow("blanks inside the brackets")
        << QByteArray("[ Batch 1 ]\nType=DOS\n") << "Batch 1"
        << "Type"
        << "DOS";
    // A line that opens a bracket without closing it starts no section, so StartTime still belongs
    // to Batch 1. This row and the next look at the same bytes from both sides.
    QTest::newRow("unclosed header belongs to the section before")
        << QByteArray("[Batch 1]\nType=A\n[Batch 2\nStartTime=1\n") << "Batch 1"
        << "StartTime"
        << "1";
    QTest::newRow("unclosed header is no section")
        << QByteArray("[Batch 1]\nType=A\n[Batch 2\nStartTime=1\n") << "Batch 2"
        << "StartTime"
        << "";
    QTest::newRow("leading blank written back reads without it")
        << QByteArray("[Batch 1]\nLastBatch= 3\n") << "Batch 1"
        << "LastBatch"
        << "3";
    QTest::newRow("comment is no key") << QByteArray("[Batch 1]\n;Type=X\nType=Y\n") << "Batch 1"
                                       << "Type"
                                       << "Y";
    // Lines above the first header belong to no named section, so Type=X is not found under the
    // section that follows it.
    QTest::newRow("key above first header") << QByteArray("Type=X\n[Batch 1]\n") << "Batch 1"
                                            << "Type"
                                            << "";
    // Blanks at the ends of a section name are ignored, but one within it counts: Batch1 and Batch
    // 1 are two names.
    QTest::newRow("header without blank is another section")
        << QByteArray("[Batch1]\nType=X\n") << "Batch 1"
        << "Type"
        << "";
    QTest::newRow("LF line ends") << QByteArray("[Batch 1]\nType=DOS\n") << "Batch 1"
                                  << "Type"
                                  << "DOS";
    // A bare CR ends a line as well. The key asked for stands on the third line, so the text has
    // to be split at both earlier CRs to find it.
    QTest::newRow("CR line ends") << QByteArray("[Batch 1]\rType=DOS\rStartTime=1\r") << "Batch 1"
                                  << "StartTime"
                                  << "1";
    QTest::newRow("no final line end") << QByteArray("[Batch 1]\r\nType=DOS") << "Batch 1"
                                       << "Type"
                                       << "DOS";
    QTest::newRow("indented header") << QByteArray("  [Batch 1]\n Type=DOS\n") << "Batch 1"
                                     << "Type"
                                     << "DOS";
    // The bare word counts as the key Type with an empty value, and since the first key wins it
    // hides Type=DOS below it.
    QTest::newRow("line without equals is an empty key")
        << QByteArray("[Batch 1]\nType\nType=DOS\n") << "Batch 1"
        << "Type"
        << "";
    QTest::newRow("UTF-8 value") << QByteArray("[Batch 1]\nExecuteMacro=Stückliste\n") << "Batch 1"
                                 << "ExecuteMacro" << QString::fromUtf8("Stückliste");
}

void TestIniDocument::lookup()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(IniDocument::parse(file).value(section, key), expected);
}

void TestIniDocument::set_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // The result expected from setValue: true when the document's text was altered. Where it is
    // false, "before" and "after" hold the same bytes.
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QByteArray>("after");

    // An empty document has no line end to copy, so new lines get CR LF, and no blank line is put
    // in front because nothing stands above.
    QTest::newRow("new file") << QByteArray() << "Batch 1"
                              << "LastBatch"
                              << "0" << true << QByteArray("[Batch 1]\r\nLastBatch=0\r\n");
    // The line is found without regard to case but keeps its own spelling: LASTBATCH is asked for
    // and LastBatch stays. The blanks round Type and DOS show that other lines are not tidied.
    QTest::newRow("replace in place, other lines untouched")
        << QByteArray("; top\r\n[Batch 1]\r\n  Type = DOS  \r\nLastBatch=0\r\nStartTime=1\r\n")
        << "batch 1"
        << "LASTBATCH"
        << " 3" << true
        << QByteArray("; top\r\n[Batch 1]\r\n  Type = DOS  \r\nLastBatch= 3\r\nStartTime=1\r\n");
    QTest::newRow("same value leaves the file alone")
        << QByteArray("[Batch 1]\r\nLastBatch = 0\r\n") << "Batch 1"
        << "LastBatch"
        << "0" << false << QByteArray("[Batch 1]\r\nLastBatch = 0\r\n");
    // Reading this line gives "3" while the value to write is " 3". A plain comparison of the two
    // would differ every time and report a change that is none.
    QTest::newRow("same value with leading blank")
        << QByteArray("[Batch 1]\r\nLastBatch= 3\r\n") << "Batch 1"
        << "LastBatch"
        << " 3" << false << QByteArray("[Batch 1]\r\nLastBatch= 3\r\n");
    QTest::newRow("quoted value replaced by the plain one")
        << QByteArray("[Batch 1]\r\nLastBatch=\"3\"\r\n") << "Batch 1"
        << "LastBatch"
        << "4" << true << QByteArray("[Batch 1]\r\nLastBatch=4\r\n");
    // A write has to find its section by the same trimmed name as a read. Otherwise a second
    // [Batch 1] would be appended, and a later read would stop in the first one and miss the new
    // key.
    QTest::newRow("section with blanks in its brackets is written, not added")
        << QByteArray("[ Batch 1 ]\r\nType=DOS\r\n") << "Batch 1"
        << "LastBatch"
        << "0" << true << QByteArray("[ Batch 1 ]\r\nType=DOS\r\nLastBatch=0\r\n");
    QTest::newRow("unclosed header's lines go to the section before")
        << QByteArray("[Batch 1]\r\n[Batch 2\r\nType=DOS\r\n") << "Batch 1"
        << "Type"
        << "Shell" << true << QByteArray("[Batch 1]\r\n[Batch 2\r\nType=Shell\r\n");
    // The new key goes below the last line that is not blank, so the empty line goes on separating
    // the section from [Batch 2].
    QTest::newRow("missing key goes after the section's last line, before blank lines")
        << QByteArray("[Batch 1]\r\nType=DOS\r\n\r\n[Batch 2]\r\nType=DOS\r\n") << "Batch 1"
        << "LastBatch"
        << "0" << true
        << QByteArray("[Batch 1]\r\nType=DOS\r\nLastBatch=0\r\n\r\n[Batch 2]\r\nType=DOS\r\n");
    // The last line has no end of its own. One has to be added first, or the two would run
    // together as Type=DOSLastBatch=0.
    QTest::newRow("missing key in last section without final line end")
        << QByteArray("[Batch 1]\r\nType=DOS") << "Batch 1"
        << "LastBatch"
        << "0" << true << QByteArray("[Batch 1]\r\nType=DOS\r\nLastBatch=0\r\n");
    QTest::newRow("missing section appended after a blank line")
        << QByteArray("[Batch 1]\r\nM=x\r\n") << "Batch 2"
        << "C:\\Jobs\\Backup.bat"
        << "File not found" << true
        << QByteArray(
               "[Batch 1]\r\nM=x\r\n\r\n[Batch 2]\r\nC:\\Jobs\\Backup.bat=File not found\r\n");
    QTest::newRow("LF file gets LF lines")
        << QByteArray("[Batch 1]\nType=DOS\n") << "Batch 1"
        << "LastBatch"
        << "0" << true << QByteArray("[Batch 1]\nType=DOS\nLastBatch=0\n");
    // Each line holds on to its own end: the replaced line keeps its CR although the file begins
    // with LF.
    QTest::newRow("mixed line ends kept, new lines take the first")
        << QByteArray("[Batch 1]\nType=DOS\r\nLastBatch=1\r") << "Batch 1"
        << "LastBatch"
        << "0" << true << QByteArray("[Batch 1]\nType=DOS\r\nLastBatch=0\r");
    // CR and LF are replaced one by one, so CR LF gives two blanks and a single LF gives one. A
    // break let through would start a new line that reads as a key or a header.
    QTest::newRow("line breaks in a value become blanks")
        << QByteArray("[Batch 1]\r\n") << "Batch 1"
        << "M"
        << "Error\r\nline 2\nend" << true << QByteArray("[Batch 1]\r\nM=Error  line 2 end\r\n");
    // The byte e9 is not valid UTF-8 here. Decoding the whole file and encoding it again would
    // lose it, so untouched lines have to go back as the bytes they came from.
    QTest::newRow("invalid UTF-8 elsewhere survives")
        << QByteArray("[Batch 1]\r\nPathAndDB=caf\xe9\r\nLastBatch=0\r\n") << "Batch 1"
        << "LastBatch"
        << " 2" << true << QByteArray("[Batch 1]\r\nPathAndDB=caf\xe9\r\nLastBatch= 2\r\n");
    QTest::newRow("header-only last section")
        << QByteArray("[Batch 1]\r\n") << "Batch 1"
        << "LastBatch"
        << "0" << true << QByteArray("[Batch 1]\r\nLastBatch=0\r\n");
}

void TestIniDocument::set()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, changed);
    QFETCH(QByteArray, after);
    IniDocument doc = IniDocument::parse(before);
    QCOMPARE(doc.setValue(section, key, value), changed);
    // Compared for unchanged rows too, so parsing and writing out without an edit has to give back
    // the very bytes that went in.
    QCOMPARE(doc.toBytes(), after);
    // What was written reads back (trimmed, without line breaks).
    QCOMPARE(IniDocument::parse(doc.toBytes()).value(section, key),
             QString(value).replace(u'\r', u' ').replace(u'\n', u' ').trimmed());
}

// A "Unicode" file reads by the very rules of the 8-bit one: each lookup of the table above,
// in both byte orders.
void TestIniDocument::lookupInUtf16()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    for (const bool bigEndian : {false, true}) {
        const IniDocument doc = IniDocument::parse(utf16(file, bigEndian));
        QCOMPARE(doc.value(section, key), expected);
        QCOMPARE(doc.toBytes(), utf16(file, bigEndian));
    }
}

// And is written by them, in its own encoding with its mark: each change of the table above,
// compared byte for byte.
void TestIniDocument::setInUtf16()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, changed);
    QFETCH(QByteArray, after);
    for (const bool bigEndian : {false, true}) {
        IniDocument doc = IniDocument::parse(utf16(before, bigEndian));
        QCOMPARE(doc.setValue(section, key, value), changed);
        QCOMPARE(doc.toBytes(), utf16(after, bigEndian));
    }
}

// What a UTF-16 file holds beyond plain text (an unpaired surrogate, an odd byte at its end)
// stays byte for byte where a write does not touch it.
void TestIniDocument::utf16KeepsEveryOtherByte()
{
    // This part carries the byte-order mark. The tail is made without one, since it continues the
    // same file and a second mark would become a character in the text.
    const QByteArray head = utf16("[Batch 1]\r\nPathAndDB=a", false);
    // The length is given because the first byte is NUL, which would end a plain C string and
    // leave the array empty.
    const QByteArray lone = QByteArray("\x00\xd8", 2); // a high surrogate without its pair
    const QByteArray tail = utf16("\r\nLastBatch=1\r\n[Batch 2]\r\nType=DOS", false, true);
    IniDocument doc = IniDocument::parse(head + lone + tail + '!');
    QCOMPARE(doc.value("Batch 1", "PathAndDB"), QStringLiteral("a\xd800"));
    // The single byte '!' after the last full unit cannot form a character, so it reads as U+FFFD
    // behind DOS.
    QCOMPARE(doc.value("Batch 2", "Type"), QStringLiteral("DOS\ufffd"));
    QVERIFY(doc.setValue("Batch 1", "LastBatch", " 2"));
    QCOMPARE(doc.toBytes(),
             head + lone + utf16("\r\nLastBatch= 2\r\n[Batch 2]\r\nType=DOS", false, true) + '!');
}

void TestIniDocument::encodingProblem_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Empty where the bytes are accepted, otherwise the whole reason for refusing them, compared
    // word for word.
    QTest::addColumn<QString>("problem");
    const QString little = QStringLiteral(
        "it is little-endian UTF-16 text without a byte-order mark, which is not guessed at; "
        "convert it to UTF-8 with iconv -f UTF-16LE -t UTF-8, or save it as UTF-16 with its "
        "mark, as Notepad saves \"Unicode\"");
    const QByteArray text = "[Batch 1]\r\nType=DOS\r\n";
    QTest::newRow("8-bit") << text << "";
    QTest::newRow("UTF-8 with its mark") << "\xef\xbb\xbf" + text << "";
    QTest::newRow("empty") << QByteArray() << "";
    // The length 10 counts the eight characters of Type=DOS, the NUL and the x. One stray NUL does
    // not turn 8-bit text into UTF-16.
    QTest::newRow("a NUL in 8-bit text") << QByteArray("Type=DOS\0x", 10) << "";
    QTest::newRow("UTF-16LE with its mark") << utf16(text, false) << "";
    QTest::newRow("UTF-16BE with its mark") << utf16(text, true) << "";
    QTest::newRow("UTF-16LE without its mark") << utf16(text, false, true) << little;
    QTest::newRow("UTF-16BE without its mark")
        << utf16(text, true, true)
        << QString(little).replace("little-endian", "big-endian").replace("UTF-16LE", "UTF-16BE");
    // Characters of other scripts have high bytes that are not NUL, so the detector cannot ask for
    // a NUL in every second place; the many Latin characters round them have to be enough.
    QTest::newRow("UTF-16LE of other scripts without its mark")
        << utf16("[Batch 1]\r\nPathAndDB=/home/\xe5\xb1\xb1\xe7\x94\xb0/\xd0\xaf.ods\r\n", false,
                 true)
        << little;
}

// A file whose every other byte is plainly NUL is UTF-16 without its mark, not 8-bit text.
void TestIniDocument::encodingProblem()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    QCOMPARE(FileEncoding::problem(bytes), problem);
}

QTEST_GUILESS_MAIN(TestIniDocument)
#include "tst_inidocument.moc"
