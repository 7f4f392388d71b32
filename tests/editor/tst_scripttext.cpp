/*
 * Qt Test cases for how script text moves between a file's bytes, its decoded text and the text
 * area. The text half checks which line end a script uses and how a file position, where a line
 * end may take two characters, maps to the area, where it is one "\n". The byte half checks that
 * decode yields text, an encoding and a problem string, and that encode, given that same encoding,
 * restores the bytes. Tables pair a slot ending in _data with the test of the same name, and the
 * tests share no state.
 */
#include "editor/ScriptText.h"

#include "TestSupport.h"

#include <QTest>

using namespace ScriptText;

// Qt Test finds tests through the meta-object, so a new one must be a private slot. A _data slot
// is called to fill the table for its test and is not run as a test itself.
class TestScriptText : public QObject {
    Q_OBJECT
private slots:
    void lineEndOf_data();
    void lineEndOf();
    void areaPosition_data();
    void areaPosition();
    void rangesCoverWhatTheyTouch();
    void roundTripBytes_data();
    void roundTripBytes();
    void latin1TextRefusesWhatItCannotHold();
    void unicodeTextIsTheFilesWithoutItsMark();
    void utf16WithoutItsMarkIsNotGuessedAt();
};

// The first line end in the text decides the result, and text without one falls back to "\r\n".
void TestScriptText::lineEndOf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lineEnd");
    QTest::newRow("empty") << ""
                           << "\r\n";
    QTest::newRow("one line") << "[Batch 1]"
                              << "\r\n";
    QTest::newRow("CR LF") << "[Batch 1]\r\nType=DOS\n"
                           << "\r\n";
    QTest::newRow("LF first") << "[Batch 1]\nType=DOS\r\n"
                              << "\n";
    QTest::newRow("lone CR") << "[Batch 1]\rType=DOS"
                             << "\r";
    // No character follows this "\r" to tell it from the start of a CR LF, and it must still count
    // as a line end.
    QTest::newRow("CR at the very end") << "[Batch 1]\r"
                                        << "\r";
}

void TestScriptText::lineEndOf()
{
    QFETCH(QString, text);
    QFETCH(QString, lineEnd);
    QCOMPARE(ScriptText::lineEndOf(text), lineEnd);
}

void TestScriptText::areaPosition_data()
{
    QTest::addColumn<QString>("area");
    QTest::addColumn<QString>("lineEnd");
    QTest::addColumn<int>("filePosition");
    // down and up differ only when the file position splits a two-character line end: down is the
    // area position before the "\n", up the one after it.
    QTest::addColumn<int>("down");
    QTest::addColumn<int>("up");
    // "ab\ncd" is "ab\r\ncd" in the file.
    QTest::newRow("start") << "ab\ncd"
                           << "\r\n"
                           << 0 << 0 << 0;
    QTest::newRow("on the CR") << "ab\ncd"
                               << "\r\n"
                               << 2 << 2 << 2;
    // File position 3 lies between "\r" and "\n", which the area cannot express, so it becomes 2
    // or 3.
    QTest::newRow("on the LF") << "ab\ncd"
                               << "\r\n"
                               << 3 << 2 << 3;
    QTest::newRow("after the line end") << "ab\ncd"
                                        << "\r\n"
                                        << 4 << 3 << 3;
    QTest::newRow("end") << "ab\ncd"
                         << "\r\n"
                         << 6 << 5 << 5;
    // Positions beyond the text are clamped to the area's length, here 5.
    QTest::newRow("past the end") << "ab\ncd"
                                  << "\r\n"
                                  << 60 << 5 << 5;
    QTest::newRow("third line") << "a\n\nbc"
                                << "\r\n"
                                << 6 << 4 << 4;
    QTest::newRow("between two line ends") << "a\n\nbc"
                                           << "\r\n"
                                           << 3 << 2 << 2;
    // The file text is "a\r\n\r\nbc". Position 4 splits the second pair, and the first pair has
    // already cost one character, which leaves 2 or 3.
    QTest::newRow("second LF") << "a\n\nbc"
                               << "\r\n"
                               << 4 << 2 << 3;
    QTest::newRow("LF file") << "ab\ncd"
                             << "\n"
                             << 4 << 4 << 4;
    QTest::newRow("no line ends") << "abcd"
                                  << "\r\n"
                                  << 2 << 2 << 2;
    // Positions count UTF-16 units, so the emoji takes two and "x" sits at 4 in the file and 3 in
    // the area.
    QTest::newRow("surrogate pair counts two") << "\U0001F600\nx"
                                               << "\r\n"
                                               << 4 << 3 << 3;
}

void TestScriptText::areaPosition()
{
    QFETCH(QString, area);
    QFETCH(QString, lineEnd);
    QFETCH(int, filePosition);
    QFETCH(int, down);
    QFETCH(int, up);
    QCOMPARE(ScriptText::areaPosition(area, lineEnd.size(), filePosition, false), down);
    QCOMPARE(ScriptText::areaPosition(area, lineEnd.size(), filePosition, true), up);
}

// Every range of the file text, mapped with its start down and its end up, covers in
// the area all that the range holds: the file text of the area range contains it.
void TestScriptText::rangesCoverWhatTheyTouch()
{
    const QString area = QStringLiteral("[Batch 1]\n\nType=DOS\nx\n\n");
    const QString lineEnd = QStringLiteral("\r\n");
    const QString file = toFileText(area, lineEnd);
    QCOMPARE(file, QStringLiteral("[Batch 1]\r\n\r\nType=DOS\r\nx\r\n\r\n"));
    // Both bounds include file.size(), so empty ranges and the position after the last character
    // are tried too.
    for (qsizetype start = 0; start <= file.size(); ++start) {
        for (qsizetype end = start; end <= file.size(); ++end) {
            // For start and end both 10, between the first "\r" and "\n", this gives 9 and 10. The
            // area range then holds one "\n", or two characters in the file for an empty wanted
            // range, which is just the slack of 2 allowed below.
            const qsizetype from = ScriptText::areaPosition(area, 2, start, false);
            const qsizetype to = ScriptText::areaPosition(area, 2, end, true);
            const QString covered = toFileText(QStringView(area).mid(from, to - from), lineEnd);
            const QString wanted = file.mid(start, end - start);
            QVERIFY2(covered.contains(wanted),
                     qPrintable(QStringLiteral("%1..%2").arg(start).arg(end)));
            // And no more than the line ends it cut into.
            QVERIFY(covered.size() <= wanted.size() + 2);
        }
    }
}

void TestScriptText::roundTripBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("latin1");
    QTest::newRow("ASCII") << QByteArray("[Batch 1]\r\nType=DOS\r\n") << false;
    // The literal is split because a hex escape takes in all hex digits that follow, and the "b"
    // and "e" of "bersicht" would join it.
    QTest::newRow("UTF-8 umlaut") << QByteArray("PathAndDB=C:\\\xc3\x9c"
                                                "bersicht.mdb")
                                  << false;
    QTest::newRow("UTF-8 no-break space") << QByteArray("ExecuteMacro=a\xc2\xa0"
                                                        "b")
                                          << false;
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf[Batch 1]\r\n") << false;
    QTest::newRow("Windows-1252 umlaut") << QByteArray("PathAndDB=C:\\\xdc"
                                                       "bersicht.mdb")
                                         << true;
    // A lone 0xC3 starts a two-byte UTF-8 sequence that never ends, so the bytes are not valid
    // UTF-8 and Latin1 is expected.
    QTest::newRow("UTF-8 cut short at the end") << QByteArray("Type=DOS\xc3") << true;
    // The explicit length of 10 keeps the NUL and the "x", since a plain C string would end at the
    // NUL.
    QTest::newRow("NUL byte") << QByteArray("Type=DOS\0x", 10) << false;
    QTest::newRow("UTF-16LE") << utf16("[Batch 1]\r\nType=DOS\r\n", false) << false;
    QTest::newRow("UTF-16BE, no final line end")
        << utf16("[Batch 1]\r\nPathAndDB=/home/\xc3\xbc\xe2\x82\xac", true) << false;
    // The two extra bytes are U+D800 in little-endian order, a high surrogate with no partner, and
    // they must survive the round trip.
    QTest::newRow("UTF-16LE with a lone surrogate")
        << utf16("[Batch 1]\r\nPathAndDB=", false) + QByteArray("\x00\xd8", 2) << false;
}

// Open and Save without an edit give back the very bytes of the file.
void TestScriptText::roundTripBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, latin1);
    const Decoded decoded = decode(bytes);
    // The table only tells Latin1 from the rest, so this does not check which other encoding was
    // chosen.
    QCOMPARE(decoded.encoding == Encoding::Latin1, latin1);
    QCOMPARE(decoded.problem, QString());
    QCOMPARE(encode(decoded.text, decoded.encoding), std::optional<QByteArray>(bytes));
}

void TestScriptText::latin1TextRefusesWhatItCannotHold()
{
    QCOMPARE(encode(QStringLiteral("\u00dc"), Encoding::Latin1), std::optional<QByteArray>("\xdc"));
    // U+20AC lies above U+00FF, so encode must return no value instead of a substitute character.
    QCOMPARE(encode(QStringLiteral("\u20ac"), Encoding::Latin1), std::nullopt);
    // These are the UTF-8 bytes of U+20AC, so the check relies on the local 8-bit encoding being
    // UTF-8.
    QCOMPARE(encode(QStringLiteral("\u20ac"), Encoding::Local8Bit),
             std::optional<QByteArray>("\xe2\x82\xac"));
}

// The text area gets the text without the mark, as the scan and --check read it, and the
// file keeps its encoding.
void TestScriptText::unicodeTextIsTheFilesWithoutItsMark()
{
    for (const bool bigEndian : {false, true}) {
        const Decoded decoded = decode(utf16("[Batch 1]\r\nType=D\xc3\xa9S", bigEndian));
        // The "\r\n" is still there, so decode leaves line ends as the file has them.
        QCOMPARE(decoded.text, QStringLiteral("[Batch 1]\r\nType=D\u00e9S"));
        QCOMPARE(decoded.encoding, bigEndian ? Encoding::Utf16BE : Encoding::Utf16LE);
        // Text other than the decoded one is encoded here, which shows that the encoding value
        // alone carries the byte order.
        QCOMPARE(encode(QStringLiteral("\u20ac"), decoded.encoding),
                 std::optional<QByteArray>(utf16("\xe2\x82\xac", bigEndian)));
    }
}

void TestScriptText::utf16WithoutItsMarkIsNotGuessedAt()
{
    const QByteArray bytes = utf16("[Batch 1]\r\nType=DOS\r\n", false, true);
    const Decoded decoded = decode(bytes);
    // A refusal shows as empty text together with a filled problem string, so callers must look at
    // problem to tell it from an empty file.
    QCOMPARE(decoded.text, QString());
    QVERIFY(decoded.problem.startsWith(
        QLatin1String("it is little-endian UTF-16 text without a byte-order mark")));
}

// No application object is created, so tests added here cannot rely on one. The moc include below
// is needed because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestScriptText)
#include "tst_scripttext.moc"
